// ESLint over all of the project's JavaScript: eslint:recommended, node's globals for the
// tools, tests and scripts, the browser's for the preview page, and for what node 6.17.1
// loads (the package entry, lib/, the commands' launchers and the build command, the node 6
// test host) ES2015 syntax with node 6's globals and library, so that later syntax or calls
// fail here, not in the host.
'use strict';
const js = require('@eslint/js');
const globals = require('globals');

// What node 6.17.1 has of node's globals; later ones (URL, fetch, queueMicrotask...) are
// undefined there.
const node6Globals = Object.fromEntries([
  'Buffer', 'clearImmediate', 'clearInterval', 'clearTimeout', 'console', 'exports', 'global',
  'module', 'process', 'require', 'setImmediate', 'setInterval', 'setTimeout', '__dirname',
  '__filename',
].map((name) => [name, 'readonly']));

// Library calls newer than node 6.17.1: functions of Object, and methods by their name
// (a property of the same name, such as `entry.at`, is not a call).
const laterFunctions = ['entries', 'values', 'fromEntries', 'getOwnPropertyDescriptors', 'hasOwn'].map(
  (property) => ({ object: 'Object', property, message: `node 6 has no Object.${property}` }));
const laterMethods = ['flat', 'flatMap', 'padStart', 'padEnd', 'trimStart', 'trimEnd', 'matchAll',
  'replaceAll', 'finally', 'at'];

// What node 6.17.1 loads.
const node6Files = ['index.js', 'lib/**/*.js', 'tools/bin/*.js',
  'tools/lib/node-version.js', 'tests/host48/host.js'];

module.exports = [
  {
    ignores: ['build*/', 'node_modules/', 'prebuilds/', 'fuzz/corpus-*/'],
  },
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.mjs'],
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  {
    files: ['**/*.js'],
    ignores: node6Files,
    languageOptions: { ecmaVersion: 2024, sourceType: 'commonjs', globals: globals.node },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.node },
  },
  {
    files: ['tools/preview/page/**/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    // The functions these tests hand to the page run in the browser.
    files: ['tests/browser/**/*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: node6Files,
    languageOptions: { ecmaVersion: 2015, sourceType: 'commonjs', globals: node6Globals },
    rules: {
      'no-restricted-properties': ['error', ...laterFunctions],
      'no-restricted-syntax': ['error', {
        selector: "CallExpression[callee.name='require'] > Literal[value=/^node:/]",
        message: 'node 6 requires modules without the node: prefix',
      }, ...laterMethods.map((name) => ({
        selector: `CallExpression > MemberExpression.callee[computed=false] > Identifier.property[name='${name}']`,
        message: `node 6 has no .${name}()`,
      }))],
      // ES2015 has no catch without a binding, so a caught error may go unused.
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
    },
  },
];
