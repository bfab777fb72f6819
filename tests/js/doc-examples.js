// The fenced js and ts examples (also `javascript`, `typescript`) of README.md and docs/*.md,
// and where they run. A js block runs in node 20 and type-checks (tsc --strict); a ts block
// type-checks. The line before a fence may say otherwise:
//   <!-- example: node6 node20 -->   the hosts the block runs in (node 6.17.1 and node 20)
//   <!-- example: fragment -->       part of a program: neither run nor type-checked
// Examples run in a folder of their own whose ./index.js and examples/ are the checkout's,
// and where require('mirelo-brisola') finds the checkout.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.join(__dirname, '..', '..');
const hostNames = ['node6', 'node20'];
const languages = { javascript: 'js', typescript: 'ts' };

// The pages whose examples are checked: the README and every page in docs/.
function docPages() {
  const docs = fs.readdirSync(path.join(root, 'docs')).filter((f) => f.endsWith('.md')).sort();
  return ['README.md'].concat(docs.map((f) => `docs/${f}`));
}

// Every js or ts block: { page, line, lang, code, hosts, fragment }. A marker that names
// no known host, or stands before another kind of block, throws.
function docExamples() {
  const examples = [];
  for (const page of docPages()) {
    const lines = fs.readFileSync(path.join(root, page), 'utf8').split('\n');
    for (let i = 0; i < lines.length; ++i) {
      const fence = /^( *)```(\S*)/.exec(lines[i]);
      if (!fence) continue;
      const indent = fence[1];
      let end = i + 1;
      while (end < lines.length && lines[end] !== `${indent}\`\`\``) ++end;
      if (end === lines.length) throw new Error(`${page}:${i + 1}: the block is not closed`);
      const marker = i > 0 ? /^ *<!-- example: (.*) -->$/.exec(lines[i - 1]) : null;
      const lang = languages[fence[2]] || fence[2];
      if (lang === 'js' || lang === 'ts') {
        const words = marker ? marker[1].trim().split(/\s+/) : [];
        const fragment = words.indexOf('fragment') >= 0;
        const unknown = words.filter((w) => w !== 'fragment' && hostNames.indexOf(w) < 0);
        if (unknown.length > 0) throw new Error(`${page}:${i}: unknown example marker ${unknown.join(' ')}`);
        const hosts = fragment ? [] : words.length > 0 ? words : lang === 'js' ? ['node20'] : [];
        const code = lines.slice(i + 1, end).map((l) => (l.startsWith(indent) ? l.slice(indent.length) : l));
        examples.push({ page, line: i + 1, lang, code: code.join('\n') + '\n', hosts, fragment });
      } else if (marker) {
        throw new Error(`${page}:${i}: an example marker stands before a ${lang || 'plain'} block`);
      }
      i = end;
    }
  }
  return examples;
}

// A fresh folder to run examples in; returns { cwd, env } for the child.
function exampleFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'doc-example-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'index.js'), `module.exports = require(${JSON.stringify(path.join(root, 'index.js'))});\n`);
  fs.symlinkSync(path.join(root, 'examples'), path.join(dir, 'examples'));
  const modules = path.join(dir, 'modules');
  fs.mkdirSync(modules);
  fs.symlinkSync(root, path.join(modules, 'mirelo-brisola'));
  return { cwd: dir, env: { NODE_PATH: modules } };
}

// The name an example is reported by.
function exampleName(example) {
  return `${example.page}:${example.line}`;
}

module.exports = { docExamples, docPages, exampleFolder, exampleName, root };
