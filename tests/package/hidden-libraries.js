// Runs a command where some shared libraries cannot be found, as on a machine that lacks
// them: a private mount namespace (unshare -m, root only) in which each folder that holds
// one is replaced by a view of its other files.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

// The libraries that a build linking Debian's shared ones needs beyond the C library:
// TinyXML, JsonCpp, libsndfile and its codecs, SoundTouch and ALSA.
const thirdParty = /^lib(tinyxml|jsoncpp|sndfile|SoundTouch|asound|FLAC|ogg|vorbis|opus|mpg123|out123|mp3lame)\b.*\.so/;

// The tools by their full names: the hidden command may run with a PATH of its own.
function which(tool) {
  const found = spawnSync('sh', ['-c', `command -v ${tool}`], { encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim() : null;
}
const unshare = which('unshare');
const mount = which('mount');

// Why hiding cannot work here, or null when it can.
function cannotHide() {
  if (process.platform !== 'linux') return 'mount namespaces are Linux only';
  if (process.getuid() !== 0) return 'hiding libraries needs root (unshare -m and bind mounts)';
  if (!unshare || !mount) return 'unshare or mount is not installed';
  const probe = spawnSync(unshare, ['-m', 'true']);
  if (probe.error || probe.status !== 0) return `unshare -m does not work here: ${probe.error || probe.stderr}`;
  return null;
}

// The libraries of the loader's cache that `pattern` matches, as [name, file].
function librariesOf(pattern) {
  const cache = spawnSync('/sbin/ldconfig', ['-p'], { encoding: 'utf8' }).stdout || '';
  return cache.split('\n').map((line) => /^\s*(\S+) .*=> (\S+)$/.exec(line))
    .filter((m) => m && pattern.test(m[1])).map((m) => [m[1], m[2]]);
}

// The folders that hold them.
function foldersOf(pattern) {
  return [...new Set(librariesOf(pattern).map(([, file]) => fs.realpathSync(path.dirname(file))))];
}

// spawnSync(command, args, options) with every library whose file name `pattern` matches
// out of sight.
function spawnHidden(command, args, options, pattern = thirdParty) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-hidden-'));
  try {
    const mounts = [];
    foldersOf(pattern).forEach((folder, i) => {
      const real = path.join(work, `real${i}`);
      const view = path.join(work, `view${i}`);
      fs.mkdirSync(real);
      fs.mkdirSync(view);
      for (const name of fs.readdirSync(folder)) {
        if (!pattern.test(name)) fs.symlinkSync(path.join(real, name), path.join(view, name));
      }
      mounts.push(folder, real, view);
    });
    // Each folder stays reachable under real/ for the view's links, then the view covers it.
    const script = `set -e
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
  "$MOUNT" --bind "$1" "$2"; "$MOUNT" --bind "$3" "$1"; shift 3
done
shift
exec "$@"`;
    return spawnSync(unshare, ['-m', '/bin/sh', '-c', script.replace(/"\$MOUNT"/g, `'${mount}'`), 'sh',
                               ...mounts, '--', command, ...args], options);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

module.exports = { cannotHide, librariesOf, spawnHidden, thirdParty };
