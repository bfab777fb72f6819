// The language server's incremental check: checkLesson with the findings of each action
// (and of the first cast) kept from the check of the text before a change, so that only
// the part a change lies in is checked again. The rules are tools/lib/lesson-check.js's.
'use strict';
const { checkWith, lookupFindings, caseFindings, checkShadowedCases, shadowMessage } = require('../lib/lesson-check.js');

// checkLesson's check, and its answer with a `cache`; options.previous is the answer for
// the text before a change, whose findings are taken over for actions read again unchanged.
function checkLesson(text, options = {}) {
  return checkWith(text, options, new Driver(options.previous));
}

// The findings inside each action (or other child) of a scene depend on it alone and on
// whether the cast came before it: an unchanged one's are taken from the last check.
// An element inside the one the parser leaves open has no placement findings: what is
// taken from the last check was found the same way.
class Driver {
  constructor(previous) {
    this.cache = new Map(); // element -> what its check found, lines and offsets relative to it
    this.before = previous && previous.cache ? previous.cache : null;
    this.segments = []; // the actions (and other children of a scene) read or taken over, in order
  }

  castEntry(cast) {
    return this.cache.get(cast);
  }

  visitor(check, rules) {
    const { cache, before, segments } = this;
    const { problems } = check;
    const shelteredBy = (element) => check.broken !== null && check.inBroken(element);
    let recording = null;
    check.onSwitch = (sw) => {
      if (recording) recording.switches.push(sw);
    };
    const isChunk = (e) => e.depth === 3 && e.parent.name === 'scene';
    const finishRecording = () => {
      const { element, from } = recording;
      cache.set(element, {
        castClosedBefore: recording.castClosedBefore, revision: element.revision || 0, sheltered: recording.sheltered,
        problems: problems.slice(from.problems).map((p) => ({
          line: p.line - element.line, start: p.start >= 0 ? p.start - element.start : -1, end: p.end >= 0 ? p.end - element.start : -1,
          severity: p.severity,
          message: check.placed.has(p) ? p.message.replace(/\(line (\d+)\)/g, (m, n) => `(line \uE001${Number(n) - element.line}\uE001)`) : p.message,
        })),
        lookups: check.lookups.slice(from.lookups), cases: check.cases.slice(from.cases),
        switches: recording.switches.map((sw) => [sw, check.switches.get(sw)]),
      });
      segments.push({ element, entry: cache.get(element) });
      recording = null;
    };
    const replay = (element, kept) => {
      for (const p of kept.problems) {
        problems.push({
          line: element.line + p.line, severity: p.severity,
          start: p.start >= 0 ? element.start + p.start : -1, end: p.end >= 0 ? element.start + p.end : -1,
          message: p.message.replace(/\uE001(-?\d+)\uE001/g, (m, n) => String(element.line + Number(n))),
        });
      }
      check.lookups.push(...kept.lookups);
      check.cases.push(...kept.cases);
      for (const [sw, entries] of kept.switches) check.switches.set(sw, entries);
      cache.set(element, kept);
      segments.push({ element, entry: kept });
    };
    // The first cast, unchanged and where it was, gives the same members and findings.
    const isFirstCast = (e) => e.depth === 2 && e.name === 'cast' && check.castCount === 0 && e.end !== null;
    return {
      open(element) {
        if (isFirstCast(element)) {
          const kept = before && before.get(element);
          if (kept && kept.revision === (element.revision || 0) && kept.line === element.line && kept.start === element.start &&
            Boolean(kept.sheltered) === shelteredBy(element)) {
            problems.push(...kept.problems.map((p) => ({ ...p })));
            check.castCount = 1;
            check.firstCast = { line: element.line, closed: true, members: kept.members, lines: kept.lines };
            cache.set(element, kept);
            return false;
          }
          const from = problems.length;
          rules.open(element);
          recording = { cast: element, from, switches: [], sheltered: shelteredBy(element) };
          return true;
        }
        if (!isChunk(element)) return rules.open(element);
        const castClosedBefore = Boolean(check.firstCast && check.firstCast.closed);
        const kept = before && before.get(element);
        const sheltered = shelteredBy(element);
        if (kept && kept.castClosedBefore === castClosedBefore && kept.revision === (element.revision || 0) &&
          Boolean(kept.sheltered) === sheltered) {
          replay(element, kept);
          return false;
        }
        recording = {
          element, castClosedBefore, switches: [], sheltered,
          from: { problems: problems.length, lookups: check.lookups.length, cases: check.cases.length },
        };
        const into = rules.open(element);
        if (into === false) finishRecording();
        return into;
      },
      close(element) {
        rules.close(element);
        if (recording && recording.cast === element) {
          cache.set(element, {
            revision: element.revision || 0, line: element.line, start: element.start, sheltered: recording.sheltered,
            problems: problems.slice(recording.from).map((p) => ({ ...p })), members: check.firstCast.members, lines: check.firstCast.lines,
          });
          recording = null;
        }
        if (recording && recording.element === element) finishRecording();
      },
    };
  }

  // These findings of an action depend on it and on the cast's members alone: while both
  // are unchanged (the same members, no second cast), an action's are taken from the last
  // check, moved with it. False when some act, input or case lies outside every action.
  crossFindings(check) {
    const { segments } = this;
    const { members, problems } = check;
    const token = check.firstCast && check.secondCastIds.size === 0 ? members : null;
    const count = (key) => segments.reduce((n, { entry }) => n + entry[key].length, 0);
    if (!token || count('lookups') !== check.lookups.length || count('cases') !== check.cases.length ||
      count('switches') !== check.switches.size) {
      return false;
    }
    for (const { element, entry } of segments) {
      if (entry.after && entry.after.token === token) continue;
      const relative = (into) => (line, message, e, severity = 'warning') => into.push({
        line: line - element.line, message, severity, start: e.start - element.start,
        end: (e.openEnd >= 0 ? e.openEnd : e.nameEnd) - element.start,
      });
      const after = { token, lookups: [], cases: [], shadows: [] };
      lookupFindings(check, entry.lookups, relative(after.lookups));
      caseFindings(check, entry.cases, relative(after.cases));
      checkShadowedCases(entry.switches.map(([, list]) => list), members, (e, value, by, how) => after.shadows.push({
        line: e.line - element.line, start: e.start - element.start, end: (e.openEnd >= 0 ? e.openEnd : e.nameEnd) - element.start,
        value, by: by.line - element.line, how,
      }));
      entry.after = after;
    }
    const moved = (element, f, message) => ({
      line: element.line + f.line, message, severity: f.severity || 'warning', start: element.start + f.start, end: element.start + f.end,
    });
    for (const { element, entry } of segments) for (const f of entry.after.lookups) problems.push(moved(element, f, f.message));
    for (const { element, entry } of segments) for (const f of entry.after.cases) problems.push(moved(element, f, f.message));
    for (const { element, entry } of segments) {
      for (const f of entry.after.shadows) problems.push(moved(element, f, shadowMessage(f.value, element.line + f.by, f.how)));
    }
    return true;
  }
}

module.exports = { checkLesson };
