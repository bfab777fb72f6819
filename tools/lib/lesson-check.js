// The lesson checker's findings: what the engine passes over in silence, cannot resolve or
// refuses in a lesson, each with its line, read through the engine's own loader.
'use strict';
const fs = require('node:fs');
const {
  readLesson, visit, castOf, childNamed, rangesOf, tagEndOf, ELEMENT_TABLE, ELEMENTS, MEDIA, BRANCHES, MARKERS,
} = require('./lesson-reader.js');
const { mediaProblem } = require('./media-rule.js');

// Elements whose walk of their children keeps what it has passed.
const STATEFUL = new Set(['input', 'switch', 'case', 'default', 'noinput', 'onmaxcount']);
// The attributes each element reads, for quick lookup.
const READS = new Map([...ELEMENT_TABLE].map(([name, attributes]) => [name, new Set(attributes)]));
const TAGS = new Map([...ELEMENT_TABLE.keys()].map((name) => [name, `<${name}>`]));
// Elements whose own placement is reported elsewhere (a second one, or outside <document>).
const TOP_LEVEL = new Set(['cast', 'scene', 'ptgrade']);
const GROUP = /^\s*[+-]?\d+\s*;\s*[+-]?\d+\s*$/;

function quote(text) {
  return JSON.stringify(text);
}

// Checks the text of a lesson. Returns { problems: [{ line, message, start, end }], notes,
// fatal, lesson }: notes say what the engine does where a reader might not expect it (no
// fault: [{ line, message, start, end }]); fatal is null, or why the engine loads nothing at all; lesson is the engine's
// reading (tools/lib/lesson-reader.js). With options.file the engine reads that file (the
// one `text` was read from), as Load would; with options.dir (the lesson's folder) the
// media files are checked too; options.lesson is the reading of `text`, when the caller
// has it. An XML error comes first; the rest follow by line.
function checkLesson(text, options = {}) {
  return checkWith(text, options, null);
}

// The check of checkLesson. A `driver` may take findings over from an earlier check of the
// text before a change (the language server's, which re-checks only what changed):
// visitor(check, rules) gives the walk's visitor around the rules' own; crossFindings(check)
// adds the findings that tie an action to the cast and answers true, or answers false to
// have them found here; castEntry(cast) is its record of the first cast, which keeps the
// members that name a file; the result carries its `cache`.
function checkWith(text, options, driver) {
  const lesson = options.lesson || readLesson(text, options.file);
  const problems = [];
  // Each finding also carries the text it is about (offsets start to end, or -1) and
  // whether it breaks what the learner sees ('error') or only has no effect ('warning').
  const report = (line, message, element, severity = 'warning', range = null) => problems.push({
    line, message, severity,
    start: range ? range[0] : element ? element.start : -1,
    end: range ? range[1] : element ? (element.openEnd >= 0 ? element.openEnd : element.nameEnd) : -1,
  });
  if (lesson.refused) {
    if (lesson.refused.code === 'not-xml') {
      const { error } = lesson;
      const { detail } = lesson.refused;
      const fatal = detail ? `not an XML lesson the engine reads (line ${lesson.refused.line}: ${detail}): the engine loads nothing`
        : error ? `not an XML lesson (line ${error.line}: ${error.reason})` : 'no root element: the engine loads nothing';
      return { problems, notes: [], fatal, lesson };
    }
    if (lesson.refused.code === 'not-document') {
      return { problems, notes: [], fatal: `the root element is <${lesson.root.name}>, not <document>: the engine loads nothing`, lesson };
    }
    return { problems, notes: [], fatal: `line ${lesson.refused.line}: ${lesson.refused.message}: the engine loads nothing`, lesson };
  }
  const { root, error } = lesson;
  // What an unclosed element holds is built by the engine as nested in it, but that is
  // rarely what the author meant: no placement is derived from it.
  const broken = error && error.open ? error.open : null;
  const inBroken = (element) => {
    for (let e = element.parent; e; e = e.parent) if (e === broken) return true;
    return false;
  };
  // What the walk has found so far, which a driver reads and takes findings over into.
  const check = {
    lesson, problems, report, broken, inBroken,
    firstCast: null, // { line, closed, members: Map id -> text, lines: Map id -> line }
    castCount: 0,
    firstScene: null,
    lookups: [], // acts and inputs: { kind, id, line, element }
    cases: [], // { value, line, castClosedBefore, element }
    secondCastIds: new Map(), // id -> line of the cast that holds it
    secondCastLine: 0,
    // What the walk of each open parent's children has passed, by the parent's depth: the
    // walk goes in document order, so a parent's children all come before its next sibling.
    states: { parents: [], passed: [] },
    switches: new Map(), // switch element -> its plain cases: [{ element, value, castClosedBefore }]
    placed: new Set(), // placement findings, whose texts name lines in the same action
    onSwitch: null, // told of each switch as its first case is met
    members: null, // the first cast's members, once the walk is done
  };
  const rules = rulesVisitor(check);
  visit(lesson, driver ? driver.visitor(check, rules) : rules);

  if (error) {
    const { line, message } = xmlError(lesson);
    const open = /^unclosed tag/.test(error.reason) && error.open;
    const at = open ? [open.start, open.openEnd >= 0 ? open.openEnd : open.nameEnd] : [error.offset, tagOrLineEnd(text, error.offset)];
    report(line, message, null, 'error', at);
  }
  const errorProblem = error ? problems[problems.length - 1] : null;
  const warned = new Set();
  for (const warning of readPast(lesson)) {
    const message = `XML error (${warning.reason}): the engine reads past it, but other XML tools refuse the file`;
    if (warned.has(`${warning.line}:${message}`)) continue;
    warned.add(`${warning.line}:${message}`);
    report(warning.line, message, null, 'warning', [warning.offset, warning.offset + 1]);
  }
  for (const finding of valuesReadOtherwise(lesson)) report(finding.line, finding.message, null, 'warning', finding.range);
  for (const finding of instructionsCutShort(lesson)) report(finding.line, finding.message, null, 'warning', finding.range);

  check.members = check.firstCast ? check.firstCast.members : new Map();
  if (!(driver && driver.crossFindings(check))) {
    if (!check.firstCast && check.lookups.length > 0) {
      report(root.line, 'the lesson has no <cast> directly under <document>: no act or input finds its cast member', root, 'error');
    } else {
      lookupFindings(check, check.lookups, report);
    }
    caseFindings(check, check.cases, report);
    checkShadowedCases(check.switches.values(), check.members,
      (element, value, by, how) => report(element.line, shadowMessage(value, by.line, how), element));
  }
  if (!error && !lesson.nodes.some((n) => n.name === 'scene' && n.depth === 2)) {
    report(root.line, 'the lesson has no <scene> directly under <document>: there is nothing to play, and the player refuses it', root, 'error');
  }
  if (options.dir) checkMedia(lesson, options.dir, report, driver ? driver.castEntry(childNamed(root, 'cast')) : undefined);

  const rest = problems.filter((p) => p !== errorProblem).sort((a, b) => a.line - b.line);
  const result = { problems: errorProblem ? [errorProblem, ...rest] : rest, notes: notesOn(lesson), fatal: null, lesson };
  if (driver) result.cache = driver.cache;
  return result;
}

// The rules met on the walk: each element's attributes and placement, the cast's members,
// the scenes, the acts and inputs to look up, the cases and their switches, random groups.
function rulesVisitor(check) {
  const { lesson, report, broken, inBroken } = check;
  // Whether an element is inside a cast, known once for each run of children of a parent.
  let lastParent = null;
  let lastInCast = false;
  const inCast = (parent) => {
    if (parent !== lastParent) {
      lastParent = parent;
      lastInCast = parent.name === 'cast' || ancestorNamed(parent, 'cast') !== null;
    }
    return lastInCast;
  };
  return {
    open(element) {
      const { name, line } = element;
      const parent = element.parent;
      if (!parent) {
        checkAttributes(lesson, element, report);
        return true;
      }
      if (!ELEMENTS.has(name)) {
        const near = closest(name, ELEMENTS);
        report(line, `<${name}> is not an element the engine knows${near ? ` (did you mean <${near}>?)` : ''}: ` +
          'it is skipped with everything inside it', element);
        return false;
      }
      const underDocument = element.depth === 2;
      const attr = element.attributes;
      checkAttributes(lesson, element, report);
      const misplaced = TOP_LEVEL.has(name) || (broken && inBroken(element)) ? null : placement(parent, element, check.states);
      if (misplaced) {
        report(line, misplaced, element);
        check.placed.add(check.problems[check.problems.length - 1]);
        return false; // what it holds is never reached either
      }
      switch (name) {
        case 'cast':
          if (!underDocument) {
            report(line, `<cast> inside <${parent.name}> is never looked up: only a cast directly under <document> is`, element);
          } else if (++check.castCount === 1) {
            check.firstCast = { line, closed: false, members: new Map(), lines: new Map() };
          } else {
            check.secondCastLine = line;
            report(line, `a second <cast>: the engine uses only the first (line ${check.firstCast.line}), so its members are never found`, element);
          }
          break;
        case 'txt': case 'wav': case 'avi': case 'img':
          if (parent.name === 'cast' && element.depth === 3) {
            const id = attr.id || '';
            if (check.firstCast && !check.firstCast.closed) {
              if (!check.firstCast.members.has(id)) {
                check.firstCast.members.set(id, attr.text || '');
                check.firstCast.lines.set(id, line);
              } else {
                report(line, `a second cast member with the id ${quote(id)}: the engine uses only the first (line ` +
                  `${check.firstCast.lines.get(id)})`, element);
              }
            } else if (check.secondCastLine && !check.secondCastIds.has(id)) {
              check.secondCastIds.set(id, check.secondCastLine);
            }
          }
          break;
        case 'scene':
          if (!underDocument) report(line, `<scene> inside <${parent.name}> is never played: only the first scene directly under <document> is`, element);
          else if (check.firstScene) report(line, `a second <scene>: only the first (line ${check.firstScene}) is played`, element);
          else check.firstScene = line;
          break;
        case 'ptgrade':
          if (!underDocument) report(line, `<ptgrade> inside <${parent.name}> is never used: only one directly under <document> is`, element);
          break;
        case 'act':
        case 'input':
          if (!inCast(parent)) check.lookups.push({ kind: name, id: attr.id || '', line, element });
          break;
        case 'case': {
          const castClosedBefore = Boolean(check.firstCast && check.firstCast.closed);
          check.cases.push({ value: attr.value || '', line, castClosedBefore, element });
          if (parent.name === 'switch') {
            if (!check.switches.has(parent)) {
              check.switches.set(parent, []);
              if (check.onSwitch) check.onSwitch(parent);
            }
            check.switches.get(parent).push({ element, value: attr.value || '', castClosedBefore });
          }
          break;
        }
        case 'actionrandom':
          checkRandomList(element, report);
          break;
        default:
          break;
      }
      return true;
    },
    close(element) {
      if (element.name === 'cast' && check.firstCast && !check.firstCast.closed && element.depth === 2) check.firstCast.closed = true;
      if (element.name === 'input' && childNamed(element, 'switch') === null) {
        report(element.line, `input ${quote(element.attributes.id || '')} has no <switch>: every answer is lost`, element);
      }

      if (element.name === 'actionrandom') checkRandomRanges(element, report);
    },
  };
}

// What the cast says of acts and inputs that name a member: `list` of check.lookups, each
// finding handed to into(line, message, element, severity).
function lookupFindings(check, list, into) {
  const { members, secondCastIds } = check;
  for (const { kind, id, element } of list) {
    if (!members.has(id)) into(element.line, `${kind} ${quote(id)} has no cast member with this id${elsewhere(secondCastIds, id)}`, element, 'error');
  }
}

// Case values that are cast ids, or look like one: `list` of check.cases.
function caseFindings(check, list, into) {
  const { members, firstCast, secondCastIds } = check;
  for (const { value, castClosedBefore, element } of list) {
    const { line } = element;
    if (members.has(value)) {
      if (!castClosedBefore) {
        into(line, `case value ${quote(value)} is a cast id, but the cast (line ${firstCast.line}) comes after this case: ` +
          `only ${quote(value)} itself matches, not the member's text ${quote(members.get(value))}`, element);
      }
    } else if (looksLikeId(value, members)) {
      const near = closestId(value, members);
      into(line, `case value ${quote(value)} is neither an expected answer nor a cast id${near ? ` (did you mean ${quote(near)}?)` : ''}` +
        `${elsewhere(secondCastIds, value)}: only ${quote(value)} itself matches`, element);
    }
  }
}

function elsewhere(secondCastIds, id) {
  return secondCastIds.has(id) ? ` (it is in the second cast, line ${secondCastIds.get(id)})` : '';
}

// The XML error at which the engine stops reading, and what it still plays: { line, message }.
function xmlError(lesson) {
  const { error } = lesson;
  const open = error.open;
  if (/^unclosed tag/.test(error.reason) && open) {
    return {
      line: open.line,
      message: `XML error: <${open.name}> opened here is never closed (the file ends on line ${error.line}): ` +
        'the engine uses only the elements before the end',
    };
  }
  let message;
  if (/^unexpected close tag/.test(error.reason) && open) {
    const closes = /<\/([^>]*)>/.exec(error.reason)[1];
    message = ancestorNamed(open, closes)
      ? `XML error: <${open.name}> opened on line ${open.line} is not closed (this closing tag closes an element around it)`
      : `XML error: this closing tag matches no open element (<${open.name}>, opened on line ${open.line}, is)`;
  } else {
    message = `XML error (${error.reason})`;
  }
  return { line: error.line, message: `${message}: the engine uses only the elements before it${stillPlayed(lesson)}` };
}

// The actions of the first scene that the engine still builds before the error, or null
// without a scene.
function builtActions(lesson) {
  const scene = lesson.nodes.find((n) => n.name === 'scene' && n.depth === 2);
  if (!scene) return null;
  return lesson.nodes.filter((n) => n.name === 'action' &&
    (n.parent === scene || (n.parent.name === 'actionrandom' && n.parent.parent === scene)));
}

// What the engine counts (what "GetActionCount" answers), and how the random groups'
// draws change it; the last action built is named.
function actionsText(lesson) {
  const actions = builtActions(lesson);
  if (actions === null) return 'no scene';
  const { engine } = lesson;
  const count = (n) => `${n} action${n === 1 ? '' : 's'}`;
  if (engine.actions === 0 && engine.mostActions === 0) return 'no action';
  const drawn = engine.leastActions === engine.mostActions ? count(engine.actions)
    : `${count(engine.actions)} in this draw (from ${engine.leastActions} to ${engine.mostActions} as the random groups draw)`;
  const last = actions[actions.length - 1];
  return last ? `${drawn}, the last <action id=${quote(last.attributes.id || '')}> on line ${last.line}` : drawn;
}

function stillPlayed(lesson) {
  const actions = actionsText(lesson);
  return actions === 'no scene' ? ', so it plays nothing' : `, so it plays ${actions}`;
}

// The one-line diagnosis for a player: why the engine loads nothing ({ refused: reason,
// code }), or where it stops reading a malformed file ({ partial: { line, message } });
// {} when it reads the whole file (a file left open at its end is read whole).
function diagnose(text) {
  const lesson = readLesson(text);
  if (lesson.refused) return { refused: lesson.refused.message, code: lesson.refused.code };
  const { error } = lesson;
  if (!error || /^unclosed tag/.test(error.reason)) return {};
  const { line, message } = xmlError(lesson);
  const what = message.replace(/: the engine uses only the elements before it.*$/, '')
    .replace(/ \(this closing tag closes an element around it\)/, '');
  return {
    partial: {
      line,
      message: `${what}: the lesson is played only up to here (${actionsText(lesson)}); what follows is not played`,
    },
  };
}

// The end of the tag at `offset`, or of its line.
function tagOrLineEnd(text, offset) {
  const m = /[^>\n]*>?/y;
  m.lastIndex = offset;
  m.exec(text);
  return Math.max(offset + 1, Math.min(m.lastIndex, text.length));
}

function ancestorNamed(element, name) {
  for (let e = element.parent; e; e = e.parent) if (e.name === name) return e;
  return null;
}

// Attributes the element's node does not read, with the nearest one it does read.
function checkAttributes(lesson, element, report) {
  const reads = READS.get(element.name);
  // for-in rather than a list of keys an element: attributes inherit no names
  for (const name in element.attributes) {
    if (reads.has(name)) continue;
    const known = ELEMENT_TABLE.get(element.name);
    const near = closest(name, known);
    const written = rangesOf(lesson, element).find((r) => r.name === name);
    report(element.line, `<${element.name}> does not read the attribute ${quote(name)}${near ? ` (did you mean ${quote(near)}?)` : ''}: ` +
      'it has no effect', element, 'warning', written ? [written.start, written.end] : null);
  }
}

// The nearest of `names` to `name` (letter case aside), within two edits.
function closest(name, names) {
  let near = null;
  let best = 3;
  for (const candidate of names) {
    const d = distance(name.toLowerCase(), candidate);
    if (d < best) {
      near = candidate;
      best = d;
    }
  }
  return near;
}

// What the engine does with an element of the table in its place: null when it is played
// or used there, otherwise why it is skipped or never reached. `states` keeps what the
// walk of each parent has passed.
function placement(parent, entry, states) {
  const { name } = entry;
  const where = parent.name;
  let state = null;
  if (STATEFUL.has(where)) {
    const at = parent.depth;
    state = states.passed[at];
    if (states.parents[at] !== parent) {
      // The parent met before at this depth is done with: its record is taken over.
      states.parents[at] = parent;
      if (state) state.promptEnd = state.switch = state.noinput = state.onmaxcount = state.default = state.marker = undefined;
      else states.passed[at] = state = { promptEnd: undefined, switch: undefined, noinput: undefined, onmaxcount: undefined, default: undefined, marker: undefined };
    }
  }
  const tag = TAGS.get(name);
  if (MEDIA.has(name) && where !== 'cast') {
    return `${tag} outside the cast is not a cast member and is never shown: show a member with <act id="...">`;
  }
  switch (where) {
    case 'document':
      return `${tag} directly in <document> is never played: only the first <scene> is`;
    case 'cast':
      return MEDIA.has(name) ? null : `${tag} in <cast> is not a cast member: it is never used`;
    case 'scene':
      if (name === 'action' || name === 'actionrandom') return null;
      if (name === 'act') return `${tag} directly in <scene> is handed out again at every step: the lesson never gets past it (put it in an <action>)`;
      if (name === 'input') return `${tag} directly in <scene> shows only its first node and is passed: its question never waits for an answer (put it in an <action>)`;
      return misplacedInAction(tag, name, 'scene');
    case 'action':
      if (name === 'act' || name === 'input') return null;
      if (name === 'action') return `${tag} inside an <action> is never played: only its start marker is handed out, and it is not numbered`;
      if (name === 'actionrandom') return `${tag} inside an <action> never draws: it is passed over`;
      return misplacedInAction(tag, name, 'action');
    case 'actionrandom':
      if (name === 'action' || name === 'actionrandom') return null;
      if (name === 'act') return `${tag} directly in <actionrandom> is handed out again at every step until the learner moves on (put it in an <action>)`;
      return `${tag} in <actionrandom> is not an action: the group plays only actions`;
    case 'input':
      if (name === 'act') {
        return state.promptEnd ? `${tag} comes after <${state.promptEnd.name}> (line ${state.promptEnd.line}): the prompt ends at the ` +
          "input's first child that is not an act, so it is never played" : null;
      }
      state.promptEnd ??= entry;
      if (name === 'switch' || name === 'noinput' || name === 'onmaxcount') {
        if (state[name]) return `a second ${tag} in the input: only the first (line ${state[name]}) is used`;
        state[name] = entry.line;
        return null;
      }
      if (name === 'case' || name === 'default') return `${tag} directly in <input> is never chosen: it belongs in the <switch>`;
      if (MARKERS.has(name)) return null; // it ends the prompt, which the acts after it are told
      return `${tag} in <input> is never played: an input holds its prompt acts, a <switch>, <noinput> and <onmaxcount>`;
    case 'switch':
      if (name === 'case') return null;
      if (name === 'default') {
        if (state.default) return `a second <default> in the switch: only the first (line ${state.default}) is chosen`;
        state.default = entry.line;
        return null;
      }
      if (name === 'noinput' || name === 'onmaxcount') return `${tag} inside <switch> is never chosen: it belongs directly in the <input>`;
      return `${tag} in <switch> is never used: a switch holds only cases and a default`;
    case 'case': case 'default': case 'noinput': case 'onmaxcount':
      if (state.marker) {
        return `${tag} comes after <${state.marker.name}> (line ${state.marker.line}): the branch stops there, so it is never reached`;
      }
      if (name === 'rewind' || name === 'endinput') state.marker = entry;
      if (name === 'act' || MARKERS.has(name)) return null;
      return `${tag} in <${where}> is passed over: a branch plays only its acts, up to a <rewind> or <endinput>`;
    default:
      // acts, markers, media and the ptgrade: the engine never looks at their children
      return `${tag} inside <${where}> is never used: the engine does not look inside <${where}>`;
  }
}

// A branch, a switch or a marker outside an input, or anything else in an action's place.
function misplacedInAction(tag, name, where) {
  if (name === 'switch') return `${tag} outside an <input> is not asked for an answer: the step plays only the first act of its first case`;
  if (BRANCHES.has(name)) return `${tag} outside an <input> is not an answer branch: the step plays only its first act`;
  return `${tag} directly in <${where}> has no effect: it is passed over`;
}

// A case whose answers (its value, and the text of the member its value names when the
// cast comes first) an earlier case of the same switch all takes is never chosen: each
// such case is handed to shadowed(element, value, by, how), for each switch's list of
// cases in turn.
function checkShadowedCases(lists, members, shadowed) {
  for (const list of lists) {
    if (list.length < 2) continue; // a first case is always chosen for its answers
    const taken = new Map(); // answer -> the case that takes it
    for (const { element, value, castClosedBefore } of list) {
      const castText = castClosedBefore && members.has(value) ? members.get(value) : '';
      // Its answers: the value, and the cast text when it differs (no list a case).
      const byValue = taken.get(value);
      const byText = castText === value ? byValue : taken.get(castText);
      if (byValue && byText) {
        const by = byValue.attributes.value === value || byText.attributes.value !== value ? byValue : byText;
        shadowed(element, value, by, by.attributes.value === value ? 'by the same value' : 'by its cast text');
      }
      if (!taken.has(value)) taken.set(value, element);
      if (castText !== value && !taken.has(castText)) taken.set(castText, element);
    }
  }
}

function shadowMessage(value, byLine, how) {
  return `case value ${quote(value)} can never be chosen: the case on line ${byLine} takes the same answers ` +
    `(${how}), and the first matching case wins`;
}

// The media files of the cast members the engine hands out (those whose id a node other
// than a member has): inside the lesson's folder, links resolved, regular files. `kept` is
// the check's record of the first cast, if any: the members that name a file follow from
// the cast alone, so a cast taken over unchanged keeps them.
function checkMedia(lesson, dir, report, kept) {
  let filed = kept ? kept.filed : undefined;
  if (!filed) {
    filed = new Map();
    for (const [id, member] of castOf(lesson).members) {
      const src = member.attributes.src || member.attributes.file || '';
      if (src !== '') filed.set(id, { member, src });
    }
    if (kept) kept.filed = filed;
  }
  // Only members that name a file are looked for among the nodes, and the walk of the
  // nodes stops once each of them is found.
  if (filed.size === 0) return;
  const used = new Set();
  for (const node of lesson.nodes) {
    const { id } = node.attributes;
    if (id !== undefined && filed.has(id) && !used.has(id) && !MEDIA.has(node.name)) {
      used.add(id);
      if (used.size === filed.size) break;
    }
  }
  let realDir;
  try {
    realDir = fs.realpathSync(dir);
  } catch {
    return;
  }
  const folders = new Map();
  for (const [id, { member, src }] of filed) {
    if (!used.has(id)) continue;
    const problem = mediaProblem(realDir, src, { folders });
    if (problem) report(member.line, `${member.name} ${quote(id)}: its file ${quote(src)} ${problem}`, member, 'error');
  }
}

function checkRandomList(element, report) {
  const attr = element.attributes;
  const id = quote(attr.id || '');
  if (!(parseInt(attr.need, 10) > 0)) {
    report(element.line, `actionrandom ${id} has no "need" above 0: it draws nothing and is passed over`, element);
  }
  const list = attr.randomlist;
  if (!list) return;
  list.split('|').forEach((group, index) => {
    if (!GROUP.test(group)) {
      report(element.line, `actionrandom ${id}: randomlist group ${index + 1} ${quote(group)} is not "start;count": drawing it plays nothing`, element);
    }
  });
}

// Positions of randomlist groups that reach past the group's children play nothing;
// only elements the engine builds are children.
function checkRandomRanges(element, report) {
  const list = element.attributes.randomlist;
  if (!list) return;
  const count = element.children.filter((c) => c.known).length;
  list.split('|').forEach((group, index) => {
    if (!GROUP.test(group)) return;
    const [start, length] = group.split(';').map((n) => parseInt(n, 10));
    if (length > 0 && (start < 0 || start + length > count)) {
      report(element.line, `actionrandom ${quote(element.attributes.id || '')}: randomlist group ${index + 1} ${quote(group)} ` +
        `names positions outside its ${count} children: those are skipped`, element);
    }
  });
}

// A case value that the author seems to have meant as a cast id: an id with other letter
// case, or an id-shaped word (letters and digits joined by "_").
function looksLikeId(value, members) {
  if (value === '' || /\s/.test(value)) return false;
  return lowerIds(members).has(value.toLowerCase()) || /^[A-Za-z0-9]+(_[A-Za-z0-9]+)+$/.test(value);
}

// The members' ids in lower case, made once per map of members.
const lowered = new WeakMap();
function lowerIds(members) {
  let kept = lowered.get(members);
  if (!kept || kept.size !== members.size) {
    kept = { size: members.size, ids: new Set([...members.keys()].map((id) => id.toLowerCase())) };
    lowered.set(members, kept);
  }
  return kept.ids;
}

function closestId(value, members) {
  let best = null;
  let bestDistance = 3;
  for (const id of members.keys()) {
    const d = distance(value.toLowerCase(), id.toLowerCase());
    if (d < bestDistance) {
      best = id;
      bestDistance = d;
    }
  }
  return best;
}

// Edits from a to b: a letter added, dropped, changed, or two neighbours swapped.
function distance(a, b) {
  let before = null;
  let row = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
      if (before && i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) next[j] = Math.min(next[j], before[j - 2] + 1);
    }
    before = row;
    row = next;
  }
  return row[b.length];
}

// What the engine does that the lesson does not say: an input with a "maxcount" and no
// <onmaxcount> ends after its last try, and the lesson goes on.
function notesOn(lesson) {
  const notes = [];
  for (const node of lesson.nodes) {
    if (node.name !== 'input' || atoi(node.attributes.maxcount) <= 0 || hasOnMaxCount(node)) continue;
    notes.push({
      line: node.line, start: node.start, end: node.openEnd >= 0 ? node.openEnd : node.nameEnd, severity: 'note',
      message: `input ${quote(node.attributes.id || '')} has maxcount=${quote(node.attributes.maxcount)} and no <onmaxcount>: ` +
        'after the last try the input ends and the lesson goes on, with nothing said',
    });
  }
  return notes;
}

function hasOnMaxCount(input) {
  for (const child of input.children) if (child.name === 'onmaxcount' && child.node >= 0) return true;
  return false;
}

// atoi's reading of a value: blanks, a sign, digits.
function atoi(value) {
  const m = /^[ \t\n\v\f\r]*([+-]?\d+)/.exec(value || '');
  return m ? Number(m[1]) : 0;
}

// Where the text has an "&" outside every start tag that XML tools refuse and the engine
// reads past: [{ line, offset, reason }]. Comments, CDATA and other markup are passed.
const BARE_AMPERSAND = /&(?!(?:amp|lt|gt|quot|apos);|#[0-9]+;|#x[0-9a-fA-F]+;)/g;
// The same, for a test that keeps no place between calls.
const BARE_AMPERSAND_ONE = new RegExp(BARE_AMPERSAND.source);
function readPast(lesson) {
  const { text, elements } = lesson;
  const found = [];
  if (text.indexOf('&') < 0) return found;
  const skipped = /<!--[^]*?(?:-->|$)|<!\[CDATA\[[^]*?(?:\]\]>|$)|<[?!][^>]*>?/g;
  const pieces = [];
  for (let m = skipped.exec(text); m !== null; m = skipped.exec(text)) pieces.push([m.index, m.index + m[0].length]);
  let e = 0;
  let p = 0;
  BARE_AMPERSAND.lastIndex = 0;
  for (let m = BARE_AMPERSAND.exec(text); m !== null; m = BARE_AMPERSAND.exec(text)) {
    const at = m.index;
    while (e < elements.length && tagEndOf(elements[e], text) <= at) e += 1;
    if (e < elements.length && elements[e].start <= at) continue; // inside a start tag: a value, said below
    while (p < pieces.length && pieces[p][1] <= at) p += 1;
    if (p < pieces.length && pieces[p][0] <= at) continue;
    const entity = /^&[A-Za-z_][\w.-]*;/.exec(text.slice(at, at + 64));
    const { line } = lesson.position(at);
    found.push({ line, offset: at, reason: entity ? `${entity[0]} is not an XML entity` : 'a bare "&" (write "&amp;")' });
  }
  return found;
}

// Processing instructions that end, for the engine, at a ">" before their "?>": what
// follows is read as text (or as markup). [{ line, message, range }]
function instructionsCutShort(lesson) {
  const found = [];
  const { text } = lesson;
  const instruction = /<\?/g;
  for (let m = instruction.exec(text); m !== null; m = instruction.exec(text)) {
    const close = text.indexOf('>', m.index + 2);
    const end = text.indexOf('?>', m.index + 2);
    if (close < 0 || end < 0) break; // nor has any later one
    if (end < close || insideStartTag(lesson, m.index)) continue;
    found.push({
      line: lesson.position(m.index).line,
      message: `this processing instruction ends at its first ">" for the engine (line ${lesson.position(close).line}), ` +
        `not at "?>" (line ${lesson.position(end).line}): what lies between is read as text`,
      range: [m.index, close + 1],
    });
    instruction.lastIndex = close + 1;
  }
  return found;
}

// Whether `offset` lies in an element's start tag (a quoted value may hold "<?").
function insideStartTag(lesson, offset) {
  const { elements, text } = lesson;
  let lo = 0;
  let hi = elements.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (elements[mid].start <= offset) lo = mid;
    else hi = mid - 1;
  }
  const e = elements[lo];
  return e !== undefined && e.start <= offset && offset < tagEndOf(e, text);
}

const XML_ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

// A value as XML tools read it: references resolved, each blank a space.
const REFERENCE = /&(?:#x([0-9a-fA-F]+)|#([0-9]+)|(amp|lt|gt|quot|apos));/g;
function xmlValue(raw) {
  // Put together in a loop of matches: a replace that calls back a function for each
  // reference is slower, and a lesson may have one in thousands of values.
  let resolved = raw;
  const first = raw.indexOf('&');
  if (first >= 0) {
    resolved = '';
    let from = 0;
    REFERENCE.lastIndex = first;
    for (let m = REFERENCE.exec(raw); m !== null; m = REFERENCE.exec(raw)) {
      resolved += raw.slice(from, m.index) + referenced(m);
      from = REFERENCE.lastIndex;
    }
    resolved += raw.slice(from);
  }
  return /[\t\n\r]/.test(resolved) ? resolved.replace(/\r\n?/g, '\n').replace(/[\t\n]/g, ' ') : resolved;
}

// What a reference (a match of REFERENCE) stands for.
function referenced([m, hex, dec, name]) {
  if (name) return XML_ENTITIES[name];
  const code = hex !== undefined ? parseInt(hex, 16) : Number(dec);
  return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : m; // no XML character: as written
}

// Attribute values that the engine reads otherwise than they are written (and than XML
// tools read them): an "&" that starts no known reference is dropped, "&#0;" ends the
// value, tabs and line ends are kept. [{ line, message, range }]
function valuesReadOtherwise(lesson) {
  const found = [];
  const { text } = lesson;
  const special = /[&\t\n\r]/g;
  // The first "&", tab or line end at or after an element's start: the elements come in
  // the text's order, so the text is scanned once, without a piece of it an element.
  let next = -1;
  for (const element of lesson.elements) {
    if (next < element.start) {
      special.lastIndex = element.start;
      next = special.exec(text) === null ? Infinity : special.lastIndex - 1;
    }
    if (next === Infinity) break;
    if (next >= tagEndOf(element, text)) continue;
    for (const range of rangesOf(lesson, element)) {
      if (range.raw === null || !/[&\t\n\r]/.test(range.raw)) continue;
      const engine = element.attributes[range.name];
      const written = xmlValue(range.raw);
      if (engine === undefined || engine === written) continue;
      const why = [];
      if (BARE_AMPERSAND_ONE.test(range.raw)) why.push('an "&" that starts no XML reference is dropped');
      if (/&#(?:0+|x0+);/.test(range.raw)) why.push('"&#0;" ends the value');
      if (/[\t\n\r]/.test(range.raw)) why.push('tabs and line ends are kept, where XML reads spaces');
      if (why.length === 0) why.push('it reads references its own way');
      found.push({
        line: lesson.position(range.valueStart).line,
        message: `<${element.name}> ${range.name}: the engine reads ${quote(engine)}, not ${quote(written)} (${why.join('; ')})`,
        range: [range.valueStart, range.valueEnd],
      });
    }
  }
  return found;
}

module.exports = {
  checkLesson, checkWith, lookupFindings, caseFindings, checkShadowedCases, shadowMessage, diagnose, closest,
  ELEMENTS, MEDIA, BRANCHES,
};
