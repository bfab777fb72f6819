// Random lessons for the suites and scripts that compare plays: a seeded generator (the
// same sequence on every machine, so a failure can be replayed) and lessons made with it.
'use strict';
const fs = require('fs');
const path = require('path');

// A small seeded generator, so that a failure can be replayed.
function seededRandom(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return { below, pick: (list) => list[below(list.length)] };
}

const answers = ['yes', 'no', 'go', 'oui', ''];

// A random lesson: actions of acts and inputs (switch, cases, default, noinput,
// onmaxcount, rewind and endinput markers), random groups of both forms (unless
// options.groups is false), sometimes a placement test's ptgrade and a cast whose texts
// cases can name.
function randomLesson(random, options) {
  const groups = !options || options.groups !== false;
  const { below, pick } = random;
  let id = 0;
  const next = (prefix) => `${prefix}${id++}`;
  const act = () => `<act id="${next('t')}"${below(3) === 0 ? ` count="1" maxcount="${below(4)}"` : ''}` +
    `${below(6) === 0 ? ' hiindex="1"' : ''}/>`;
  const acts = (n) => Array.from({ length: n }, act).join('');
  const marker = () => pick(['<endinput/>', '<rewind/>', '', '<filled/>']);
  const branch = (tag, value) => `<${tag}${value === undefined ? '' : ` value="${value}"`}>` +
    `${acts(below(3))}${marker()}</${tag}>`;
  const input = () => {
    const cases = Array.from({ length: below(3) }, () => branch('case', pick(answers))).join('');
    return `<input id="${next('i')}" maxcount="${below(4)}">${acts(below(3))}` +
      `<switch>${cases}${below(2) ? branch('default') : ''}</switch>` +
      `${below(2) ? branch('noinput') : ''}${below(2) ? branch('onmaxcount') : ''}</input>`;
  };
  const action = () => `<action id="${next('a')}">${acts(below(3))}${below(2) ? input() : ''}` +
    `${acts(below(2))}</action>`;
  const group = () => {
    const children = Array.from({ length: 1 + below(4) }, action).join('');
    const list = below(2) ? ` randomlist="${pick(['0;2|2;2', '0;1|1;3|5;2', '1;1|x|0;2'])}"` : '';
    return `<actionrandom id="${next('r')}" need="${below(4)}"${list}>${children}</actionrandom>`;
  };
  const children = Array.from({ length: 1 + below(5) }, () => (groups && below(4) === 0 ? group() : action()));
  const ptgrade = below(3) === 0 ? `<ptgrade ans="${below(3)}" levelcount="${1 + below(3)}"/>` : '';
  const type = ptgrade ? ' type="PlacementTest"' : '';
  return `<document${type}>${ptgrade}<cast><txt id="oui" text="yes"/></cast>` +
    `<scene id="s">${children.join('')}</scene></document>`;
}

// The sample lessons of `examples` and `count` lessons made at random from `seed`, written
// into `dir`: the files the suites that play every kind of lesson go through.
function sampleAndRandomLessons(examples, dir, seed, count) {
  const random = seededRandom(seed);
  const files = fs.readdirSync(examples).filter((f) => f.endsWith('.xml')).map((f) => path.join(examples, f));
  for (let n = 0; n < count; n++) {
    const file = path.join(dir, `random-${n}.xml`);
    fs.writeFileSync(file, randomLesson(random));
    files.push(file);
  }
  return files;
}

module.exports = { seededRandom, randomLesson, sampleAndRandomLessons };
