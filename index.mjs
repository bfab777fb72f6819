// The package entry for `import`: the same add-ons as index.js. Named exports are bound
// when the module is imported, so each add-on is a stand-in that loads it on first use,
// and a program importing both while using one does not need the other built.
import { createRequire } from 'node:module';

const entry = createRequire(import.meta.url)('./index.js');

function lazyAddon(name) {
  const addon = () => entry[name];
  return new Proxy({}, {
    get: (target, key) => Reflect.get(addon(), key),
    has: (target, key) => Reflect.has(addon(), key),
    ownKeys: () => Reflect.ownKeys(addon()),
    getOwnPropertyDescriptor(target, key) {
      const descriptor = Reflect.getOwnPropertyDescriptor(addon(), key);
      // A stand-in may not claim a fixed property that it does not hold itself.
      if (descriptor) descriptor.configurable = true;
      return descriptor;
    },
    set: () => false,
    defineProperty: () => false,
    deleteProperty: () => false,
  });
}

export const mirelo = lazyAddon('mirelo');
export const brisola = lazyAddon('brisola');
export const { buildDir, prebuildPath, playSound, loadedFiles } = entry;
// Loads lib/lesson.js (and with it the engine) at the first call.
export function openLesson(path, options) {
  return entry.openLesson(path, options);
}
export default entry;
