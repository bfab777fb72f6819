// check-lesson's documents for CI systems: its findings as JSON, or as SARIF 2.1.0 with a
// rule id for each kind of finding and the region of the text it is about.
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const FORMATS = ['text', 'json', 'sarif'];

// Each kind of finding, known by its message: [id, what it is about, pattern].
const RULES = [
  ['lesson-refused', 'The engine loads nothing of the file', null],
  ['xml-error', 'An XML error: the engine uses only the elements before it', /^XML error(?::| \((?!.*\): the engine reads past it))/],
  ['xml-read-past', 'An XML error the engine reads past, which other XML tools refuse', /^XML error \(.*\): the engine reads past it/],
  ['value-read-otherwise', 'An attribute value the engine reads otherwise than it is written', /^<\w[^>]*> [^ ]+: the engine reads /],
  ['instruction-cut-short', 'A processing instruction the engine ends at its first ">"', /^this processing instruction ends at its first/],
  ['unknown-element', 'An element the engine does not know: skipped with what it holds', /is not an element the engine knows/],
  ['unread-attribute', 'An attribute the element does not read', /does not read the attribute/],
  ['missing-cast-member', 'An act or input whose id names no cast member', /has no cast member with this id/],
  ['no-cast', 'No cast directly under the document', /has no <cast> directly under <document>/],
  ['no-scene', 'No scene directly under the document', /has no <scene> directly under <document>/],
  ['second-cast', 'A cast after the first, never looked up', /^a second <cast>|^<cast> inside /],
  ['second-scene', 'A scene after the first, never played', /^a second <scene>|^<scene> inside /],
  ['duplicate-member', 'A cast member whose id an earlier member has', /^a second cast member with the id/],
  ['case-value', 'A case value that looks like a cast id but is taken as written', /^case value .* (?:is a cast id, but|is neither an expected answer)/],
  ['shadowed-case', 'A case an earlier case of its switch always takes first', /can never be chosen: the case on line/],
  ['no-switch', 'An input without a switch: every answer is lost', /has no <switch>: every answer is lost/],
  ['media-file', 'A cast member\'s media file that cannot be opened', /^(?:txt|wav|avi|img) ".*": its file /],
  ['random-group', 'A random group that draws nothing or names positions it does not have', /^actionrandom /],
  ['maxcount-ends-input', 'An input with a maxcount and no onmaxcount ends after its last try', /has maxcount=.* and no <onmaxcount>/],
  // Everything else says where an element is never reached or used.
  ['never-reached', 'An element in a place where the engine never reaches or uses it', /./],
];

function ruleOf(message) {
  for (const [id, , pattern] of RULES) if (pattern && pattern.test(message)) return id;
  return 'never-reached';
}

// Line and column (both from 1, columns in UTF-16 units) of a finding's start and end.
function regionOf(finding, lesson) {
  if (!lesson || !(finding.start >= 0)) return { startLine: finding.line };
  const start = lesson.position(finding.start);
  const end = lesson.position(Math.max(finding.start, finding.end));
  return { startLine: start.line, startColumn: start.column + 1, endLine: end.line, endColumn: end.column + 1 };
}

// One entry per checked file: { file, exit, fatal, check } from check-lesson.
function findingsOf(entry) {
  const { check, fatal } = entry;
  const lesson = check ? check.lesson : null;
  const out = [];
  if (fatal) {
    const line = lesson && lesson.refused ? lesson.refused.line : 1;
    out.push({ rule: 'lesson-refused', level: 'error', message: fatal, region: { startLine: line } });
    return out;
  }
  for (const p of check.problems) {
    out.push({ rule: ruleOf(p.message), level: p.severity === 'error' ? 'error' : 'warning', message: p.message, region: regionOf(p, lesson) });
  }
  for (const n of check.notes) out.push({ rule: ruleOf(n.message), level: 'note', message: n.message, region: regionOf(n, lesson) });
  return out;
}

function actionsOf(entry) {
  const lesson = entry.check && entry.check.lesson;
  if (!lesson || lesson.refused) return null;
  const { actions, leastActions, mostActions } = lesson.engine;
  return { count: actions, least: leastActions, most: mostActions };
}

function asJson(entries) {
  return {
    version: 1,
    files: entries.map((entry) => ({
      file: entry.file,
      exit: entry.exit,
      loaded: entry.exit < 2,
      actions: actionsOf(entry),
      findings: findingsOf(entry).map(({ rule, level, message, region }) => ({
        rule, level, message, line: region.startLine, column: region.startColumn || null,
        endLine: region.endLine || null, endColumn: region.endColumn || null,
      })),
    })),
  };
}

function asSarif(entries) {
  const used = new Set();
  const results = [];
  for (const entry of entries) {
    // Relative to where it runs when the file is below it, else a file: URI.
    const relative = path.relative(process.cwd(), path.resolve(entry.file));
    const uri = relative.startsWith('..') || path.isAbsolute(relative) ? pathToFileURL(path.resolve(entry.file)).href
      : relative.split(path.sep).map(encodeURIComponent).join('/');
    for (const f of findingsOf(entry)) {
      used.add(f.rule);
      results.push({
        ruleId: f.rule, level: f.level, message: { text: f.message },
        locations: [{ physicalLocation: { artifactLocation: { uri }, region: f.region } }],
      });
    }
  }
  const rules = RULES.filter(([id]) => used.has(id)).map(([id, text]) => ({ id, shortDescription: { text } }));
  return {
    $schema: 'https://json.schemastore.org/sarif-2.1.0.json',
    version: '2.1.0',
    runs: [{ tool: { driver: { name: 'check-lesson', rules } }, columnKind: 'utf16CodeUnits', results }],
  };
}

function report(format, entries) {
  return format === 'sarif' ? asSarif(entries) : asJson(entries);
}

module.exports = { report, ruleOf, RULES, FORMATS };
