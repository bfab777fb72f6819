// The command-line lesson player: plays a lesson step by step through the package's
// lesson object (openLesson) and its sounds through brisola, the way an application
// does, and asks the learner at each input (or takes the answers from --answers). It shows
// the learner's view, or the engine's trace with --trace, writes or checks transcripts of
// that trace, and can stop with a saved state and go on from it later.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const cli = require('../lib/cli.js');
const { readLesson } = require('../lib/lesson-reader.js');
const { createTwoFilesPatch } = require('diff');
const addons = require('../../index.js');
const { playSound } = addons;
const { LessonFileError, openLessonFile } = require('../lib/lesson-file.js');
const { admitMedia } = require('../lib/media-rule.js');
const { diagnose } = require('../lib/lesson-check.js');
const { SaveFileError, readSaveFile, writeSaveFile } = require('../lib/save-files.js');
const { writeFileSafely } = require('../lib/safe-write.js');

const USAGE = `usage: play-lesson LESSON [options]
       play-lesson --resume FILE [options]

Plays LESSON (a lesson file, plain or protected) to its end. Answers are read from
standard input, one line each (a terminal or a pipe); an empty line is no answer, and
after the end of the input (Ctrl-D) every question gets no answer.

options:
  --answers A,B,...   answer the questions in this order instead (an empty item: no
                      answer; after the last item every question gets no answer)
  --timeout SECONDS   time to answer each question, 0 for no limit (default: the
                      question's own limit); when it runs out there is no answer
  --max-steps N       give up after N steps (default 5000)
  --seed N            draw the random groups with this seed (0 to 4294967295)
                      instead of the clock, so that a run can be repeated
  --save FILE         when stopped with Ctrl-C, write where the lesson stands
                      (its state and the lesson's path) to FILE
  --resume FILE       go on from a state written by --save (LESSON may be left
                      out: the file names it)
  --mute              do not play sounds
  --trace             show the engine's trace (ids, markers, kinds, action numbers,
                      random draws) instead of the learner's view
  --transcript FILE   also write the trace of the run to FILE
  --expect FILE       play the same way and compare the trace with FILE
  -h, --help          show this help

exit codes: 0 the lesson was played to its end (or the trace matched FILE),
  1 the lesson cannot be played, 2 wrong options, 3 the step limit was reached,
  4 the trace differs from the --expect FILE (a unified diff is shown),
  130 interrupted (Ctrl-C), 143 terminated`;
// The sound maker of this very package: a command that can reach no other package.
const MAKE_SOUNDS = `node ${shellWord(path.join(__dirname, '..', 'bin', 'make-sounds.js'))}`;

const DEFAULT_MAX_STEPS = 5000;

const SHORT_USAGE = 'usage: play-lesson LESSON [--answers A,B,...] [--timeout SECONDS] [--max-steps N] [--mute]\n' +
  '                   [--trace] [--transcript FILE] [--expect FILE] [--seed N] [--save FILE] [--resume FILE]\n' +
  '                   (play-lesson --help for more)';

const command = cli.command({
  name: 'play-lesson',
  usage: USAGE,
  shortUsage: SHORT_USAGE,
  options: {
    answers: { type: 'string' },
    timeout: { type: 'string' },
    'max-steps': { type: 'string' },
    mute: { type: 'boolean' },
    trace: { type: 'boolean' },
    transcript: { type: 'string' },
    expect: { type: 'string' },
    seed: { type: 'string' },
    save: { type: 'string' },
    resume: { type: 'string' },
  },
  addonExitCode: 1,
});
const PlayError = cli.CommandError;

function parseOptions(argv) {
  const parsed = command.parse(argv);
  const { values, positionals } = parsed;
  if (parsed.help) return { help: true };
  if (positionals.length === 0 && values.resume === undefined) throw command.usageError('no lesson named');
  if (positionals.length > 1) throw command.usageError(`one lesson at a time, not ${positionals.length}`);
  const number = (name, text) => {
    if (text === undefined) return undefined;
    const n = Number(text);
    if (text.trim() === '' || !Number.isFinite(n) || n < 0) throw command.usageError(`--${name} needs a number of 0 or more, not "${text}"`);
    return n;
  };
  const maxSteps = number('max-steps', values['max-steps']);
  const seed = number('seed', values.seed);
  if (seed !== undefined && (!Number.isInteger(seed) || seed > 4294967295)) {
    throw command.usageError(`--seed needs a whole number from 0 to 4294967295, not "${values.seed}"`);
  }
  if (seed !== undefined && values.resume !== undefined) throw command.usageError('--seed and --resume do not go together: the saved state holds the draw');
  const timeout = number('timeout', values.timeout);
  return {
    lesson: positionals[0],
    seed,
    save: values.save,
    resume: values.resume,
    answers: values.answers === undefined ? undefined : values.answers.split(','),
    timeoutMs: timeout === undefined ? undefined : timeout * 1000,
    maxSteps: maxSteps === undefined ? DEFAULT_MAX_STEPS : Math.floor(maxSteps),
    mute: Boolean(values.mute),
    trace: Boolean(values.trace),
    transcript: values.transcript,
    expect: values.expect,
  };
}

// Answers from a list (--answers) or from the lines of a pipe; null is no answer. A line
// read after its question timed out is kept for the next question, as a script meant it.
class LineAnswers {
  constructor(list) {
    this.list = list;
    this.lines = null;
    this.pending = null;
    this.ended = false;
  }

  async next(timeoutMs) {
    if (this.list) return { answer: this.list.length > 0 ? this.list.shift() : null };
    if (this.ended) return { answer: null };
    if (!this.lines) {
      this.rl = readline.createInterface({ input: process.stdin, terminal: false });
      this.lines = this.rl[Symbol.asyncIterator]();
    }
    this.pending ??= this.lines.next();
    let timer;
    const timeout = timeoutMs > 0
      ? new Promise((resolve) => { timer = setTimeout(() => resolve('timeout'), timeoutMs); })
      : new Promise(() => {});
    const result = await Promise.race([this.pending, timeout]);
    clearTimeout(timer);
    if (result === 'timeout') return { answer: null, timedOut: true };
    this.pending = null;
    if (result.done) {
      this.ended = true;
      return { answer: null };
    }
    return { answer: result.value.trim() };
  }

  // Also lets go of a pipe that stays open, so that the process can end.
  close() {
    if (!this.rl) return;
    this.rl.close();
    process.stdin.destroy();
  }
}

// Answers typed in a terminal: one readline prompt per question (line editing, history,
// UTF-8), with whatever was typed before the prompt appeared thrown away, and the time
// left shown in the prompt.
class TerminalAnswers {
  constructor(onInterrupt) {
    this.onInterrupt = onInterrupt;
    this.history = [];
    this.ended = false;
  }

  // Throws away keys typed since the last prompt: those still in the stream's buffer and
  // those still in the terminal (read through a second, non-blocking descriptor).
  discardTypeahead() {
    const input = process.stdin;
    input.setRawMode(true); // a half-typed line becomes readable, so it can be dropped
    while (input.read() !== null);
    let fd = -1;
    try {
      fd = fs.openSync('/proc/self/fd/0', fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOCTTY);
      const buffer = Buffer.alloc(4096);
      while (fs.readSync(fd, buffer, 0, buffer.length, null) > 0);
    } catch {
      // EAGAIN: nothing (more) was typed
    } finally {
      if (fd >= 0) fs.closeSync(fd);
    }
  }

  next(timeoutMs) {
    if (this.ended) return Promise.resolve({ answer: null });
    this.discardTypeahead();
    const deadline = timeoutMs > 0 ? Date.now() + timeoutMs : 0;
    const promptText = () => (deadline ? `[${Math.max(0, Math.ceil((deadline - Date.now()) / 1000))} s] > ` : '> ');
    return new Promise((resolve) => {
      const rl = readline.createInterface({
        input: process.stdin, output: process.stdout, terminal: true, history: this.history, historySize: 100,
        prompt: promptText(),
      });
      let ticker = null;
      let timer = null;
      let done = false;
      const finish = (result) => {
        if (done) return;
        done = true;
        clearInterval(ticker);
        clearTimeout(timer);
        rl.close();
        process.stdin.setRawMode(false);
        process.stdin.pause();
        resolve(result);
      };
      rl.on('line', (line) => finish({ answer: line.trim(), echoed: true }));
      rl.on('SIGINT', () => this.onInterrupt());
      rl.on('close', () => {
        if (done) return;
        process.stdout.write('\n');
        this.ended = true;
        finish({ answer: null });
      });
      if (deadline) {
        ticker = setInterval(() => {
          rl.setPrompt(promptText());
          rl.prompt(true);
        }, 1000);
        timer = setTimeout(() => {
          readline.clearLine(process.stdout, 0);
          readline.cursorTo(process.stdout, 0);
          finish({ answer: null, timedOut: true });
        }, timeoutMs);
      }
      rl.prompt();
    });
  }

  close() {
    if (process.stdin.isTTY) process.stdin.setRawMode(false);
    process.stdin.destroy();
  }
}

// Sounds through playSound on the default output (the silent null output without a sound
// card), each waited for until it ends.
class Sounds {
  constructor(view) {
    this.view = view;
    this.checked = false;
    this.silentSaid = false;
    this.off = null;
  }

  // Resolves to { ended, whole } (whole: the sound's length) or { error }; sounds are off
  // (one warning) when the audio add-on is not built.
  play(file) {
    if (this.off) return Promise.resolve({ error: this.off });
    if (!this.checked) {
      try {
        if (addons.brisola.waveOutGetNumDevs() === 0) this.saySilent('there is no sound device');
      } catch (error) {
        return Promise.resolve({ error: this.turnOff(error.message) });
      }
      this.checked = true;
    }
    // Event 6 is a failure of the device or of the decoding. A failed device is replaced
    // by the silent output and the sound goes on (positions follow); a failed decoding
    // ends the sound, and done is rejected.
    let failure = false;
    let sound;
    try {
      sound = playSound(file, {
        onEvent: (code) => {
          if (code === 6) failure = true;
        },
        onPosition: () => {
          if (failure) {
            failure = false;
            this.saySilent('the sound device failed');
          }
        },
      });
    } catch (error) {
      return Promise.resolve({ error: soundTrouble(error) });
    }
    return sound.done.then(() => ({ ended: true, whole: sound.duration }), (error) => ({ error: soundTrouble(error) }));
  }

  saySilent(reason) {
    if (this.silentSaid) return;
    this.silentSaid = true;
    this.view.learner(`(${reason}: sounds play on the silent output, in real time but without sound)`);
  }

  turnOff(reason) {
    console.error(`play-lesson: sounds are off: ${reason}`);
    this.off = 'sounds are off';
    return this.off;
  }
}

// What the learner is told of a sound that did not play.
function soundTrouble(error) {
  switch (error.code) {
    case 'SOUND_OPEN_FAILED': return `the sound could not be opened (${error.reason})`;
    case 'SOUND_FAILED': return 'the sound could not be played';
    case 'SOUND_EVENTS_LOST': return 'the sound stopped reporting';
    default: return error.message;
  }
}

// Where each line goes: the learner's view or the trace on the screen, and the trace
// into the transcript.
class View {
  constructor(options) {
    this.showTrace = options.trace;
    this.quiet = options.expect !== undefined;
    this.traceLines = [];
  }

  trace(line) {
    this.traceLines.push(line);
    if (this.showTrace && !this.quiet) console.log(line);
  }

  learner(line) {
    if (!this.showTrace && !this.quiet) console.log(line);
  }

  // A line the learner's terminal already shows (an answer typed at the prompt).
  traceOnly(line) {
    this.traceLines.push(line);
  }

  transcript() {
    return this.traceLines.map((line) => `${line}\n`).join('');
  }
}

// The random group holding each action directly: action id -> group id. The engine never
// hands a group out, so the trace names the group of each drawn action from the file.
function randomGroups(text) {
  const groups = new Map();
  for (const element of readLesson(text).nodes) {
    const parent = element.parent;
    if (element.name === 'action' && parent && parent.name === 'actionrandom' && element.attributes.id !== undefined) {
      if (!groups.has(element.attributes.id)) groups.set(element.attributes.id, parent.attributes.id || '');
    }
  }
  return groups;
}

// The saved play of --resume (the save file's one reader checks it whole). A file that is
// not one is a PlayError.
function readSave(file) {
  try {
    return readSaveFile('player', file);
  } catch (error) {
    if (!(error instanceof SaveFileError)) throw error;
    const why = error.reason === 'missing' ? 'no such file' : error.reason === 'not-regular' ? 'not a regular file' : 'not a state written by play-lesson --save';
    throw new PlayError(`${file}: ${why}`);
  }
}

// A path as a shell reads it back: quoted unless it is plain.
function shellWord(text) {
  return /^[\w./:@%+=,-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

// Plays the lesson; returns the exit code.
async function play(options, view) {
  const saved = options.resume === undefined ? null : readSave(options.resume);
  const lessonName = options.lesson !== undefined ? options.lesson : saved.lesson;
  const lessonPath = path.resolve(lessonName);
  const mediaDir = path.dirname(lessonPath);
  // The prompt with line editing needs a terminal on both sides; otherwise answers are
  // read line by line.
  const terminal = !options.answers && Boolean(process.stdin.isTTY && process.stdout.isTTY);
  let lesson = null;
  let state = null;
  const saveAtStop = () => {
    if (options.save === undefined || lesson === null || state === null) return;
    try {
      // Whole or not at all, private to the learner, never through a link.
      writeSaveFile('player', options.save, {
        lesson: lessonPath, state: lesson.save(),
        player: { score: state.score, question: state.question, inputSeen: state.inputSeen },
      });
      const where = path.resolve(options.save);
      console.error(`play-lesson: saved where the lesson stands in ${where}; go on with: play-lesson --resume ${shellWord(where)}`);
    } catch (error) {
      console.error(`play-lesson: ${options.save}: the state was not saved: ${error.message}`);
    }
  };
  const interrupt = (code) => {
    if (process.stdin.isTTY) process.stdin.setRawMode(false);
    if (process.stdout.isTTY) process.stdout.write('\n');
    saveAtStop();
    process.exit(code);
  };
  const onSignal = (signal) => interrupt(signal === 'SIGINT' ? 130 : 143);
  process.once('SIGINT', onSignal).once('SIGTERM', onSignal);
  const answers = terminal ? new TerminalAnswers(() => interrupt(130)) : new LineAnswers(options.answers);
  const sounds = new Sounds(view);
  try {
    let text;
    try {
      const opened = openLessonFile(lessonPath, 'play-lesson-', {
        scoreActs: true, seed: options.seed, state: saved === null ? undefined : saved.state,
      });
      lesson = opened.lesson;
      text = opened.text;
    } catch (error) {
      if (error instanceof LessonFileError) throw new PlayError(`${lessonName}: ${error.message}`);
      if (error.code === 'STATE_MISMATCH' || error.code === 'STATE_INVALID') {
        throw new PlayError(`${options.resume}: the saved state does not fit ${lessonName} (another lesson, or the lesson changed since)`);
      }
      throw error;
    }
    const { partial } = diagnose(text);
    if (partial) console.error(`play-lesson: ${lessonName}:${partial.line}: ${partial.message}`);
    const groups = randomGroups(text);

    const actions = lesson.actionCount;
    const questions = lesson.inputCount;
    const placement = lesson.isPlacementTest;
    const mastery = lesson.isMasteryTest;
    const kind = placement ? ', placement test' : mastery ? ', mastery test' : '';
    const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
    view.trace(`lesson ${path.basename(lessonName)}: ${plural(actions, 'action')}, ${questions} with input${kind}`);
    view.learner(`${path.basename(lessonName)}: ${plural(actions, 'part')}, ${plural(questions, 'question')}${kind}`);

    const player = saved !== null && saved.player ? saved.player : {};
    state = {
      score: player.score || { right: 0, wrong: 0 }, question: player.question || 0, questions, actions,
      inputSeen: player.inputSeen === undefined ? null : player.inputSeen, answeredWithZero: null,
    };
    // Going on from a saved state: the step shown when the learner stopped is shown again,
    // unless it was an action marker (then the play goes on with the next step).
    let step = lesson.current;
    if (step !== null) {
      view.trace(`resumed at ${step.kind === 'end' ? 'the end' : `${step.kind} ${step.id}`} of action ${lesson.actionIndex}`);
      view.learner('(going on where the lesson was stopped)');
      if (step.kind === 'actionStart' || step.kind === 'actionEnd') step = lesson.next();
    } else {
      step = lesson.next();
      if (step.id === null) throw new PlayError(`${lessonName}: the lesson has no scene`);
    }

    for (let steps = 1; ; steps++) {
      if (steps > options.maxSteps) {
        throw new PlayError(`${lessonName}: stopped after ${options.maxSteps} steps without reaching the end ` +
          'of the scene (does an input ask again for ever?)', 3);
      }
      if (step.id === null) throw new PlayError(`${lessonName}: the engine handed out nothing at step ${steps}`);
      const node = step.description;
      const member = step.cast;
      if (step.kind === 'end') {
        view.trace(`end of lesson (scene ${step.id})`);
        view.learner('End of the lesson.');
        break;
      }
      if (step.kind !== 'input') state.answeredWithZero = null;
      if (step.kind === 'actionStart') {
        state.inputSeen = null;
        const group = groups.get(step.id);
        view.trace(`[action ${step.id} ${node.index}]${group !== undefined ? ` drawn from ${group}` : ''}`);
        view.learner(`-- part ${node.index + 1} of ${actions} --`);
      } else if (step.kind === 'actionEnd') {
        view.trace(`[end of action ${step.id}]`);
      } else if (step.kind === 'input') {
        await ask(lesson, answers, options, step, view, state);
      } else {
        // Counted when the lesson scores it, so that a stop during its sound saves the count.
        if (step.scored) state.score[step.scored] += 1;
        await showAct(step.id, node, member, { mediaDir, sounds, options, view, lesson: lessonName });
      }
      step = lesson.next();
    }
    summary(lesson, state, { placement, mastery }, view);
    lesson.close();
    return 0;
  } finally {
    answers.close();
    process.off('SIGINT', onSignal).off('SIGTERM', onSignal);
  }
}

function summary(lesson, state, { placement, mastery }, view) {
  const { right, wrong } = state.score;
  if (placement) {
    const result = lesson.placement();
    const { level, levels, reachedAction: reached, stoppedEarly: early } = result;
    view.trace(`placement test: ${right} right, ${wrong} wrong; reached action ${reached} of ${state.actions}` +
      `${early ? ', stopped early' : ''}; recommended level ${level} of ${levels} (grade ${result.grade})`);
    view.learner(`Placement test: ${right} right and ${wrong} wrong answers.`);
    view.learner(early
      ? `The test stopped early, at question ${reached} of ${state.actions}: too many wrong answers in level ${level}.`
      : `Every question was asked (${state.actions} of ${state.actions}).`);
    view.learner(`Level reached: ${level} of ${levels}; this level is the one recommended.`);
  } else if (mastery || right + wrong > 0) {
    view.trace(`score: ${right} right, ${wrong} wrong`);
    view.learner(`Score: ${right} right, ${wrong} wrong.`);
  }
}

// Answers the input: the question, the answer (or none), and what came of it.
async function ask(lesson, answers, options, step, view, state) {
  const { id, description: node, cast: member } = step;
  if (state.answeredWithZero === id) {
    view.trace('  (this answer leads nowhere: the question stays)');
    view.learner('(That answer leads nowhere here; try another.)');
  }
  const question = member && member.text ? member.text : `(input ${id})`;
  const timeoutMs = options.timeoutMs ?? (node.inputtime > 0 ? node.inputtime : 0);
  view.trace(`? ${question}${node.type ? ` [${node.type}]` : ''}`);
  if (state.inputSeen !== id) {
    state.inputSeen = id;
    state.question += 1;
  }
  const limit = timeoutMs > 0 ? ` (${Math.round(timeoutMs / 100) / 10} s to answer)` : '';
  view.learner(`Question ${state.question} of ${state.questions}: ${question}${limit}`);
  const { answer, timedOut, echoed } = await answers.next(timeoutMs);
  if (answer) {
    if (echoed) view.traceOnly(`> ${answer}`);
    else {
      view.trace(`> ${answer}`);
      view.learner(`> ${answer}`);
    }
    // Whether the input comes straight back tells a branch that took the answer from none.
    const { outcome } = lesson.answer(answer);
    state.answeredWithZero = outcome === 'no-branch' || outcome === 'plays-on' ? id : null;
    return;
  }
  const line = timedOut ? '> (no answer: time is up)' : '> (no answer)';
  view.trace(line);
  view.learner(line);
  lesson.noAnswer();
  state.answeredWithZero = null;
}

async function showAct(id, node, member, { mediaDir, sounds, options, view, lesson }) {
  const response = node.inputact === 1 ? ', response' : '';
  if (!member) {
    view.trace(`  ${id} (no cast member${response})`);
    return;
  }
  const file = member.src || member.file;
  view.trace(`  ${id} (${member.name}${file ? ` ${file}` : ''}${response})${member.text ? `: ${member.text}` : ''}`);
  const text = member.text || '';
  switch (member.name) {
    case 'txt': view.learner(text); break;
    case 'img': view.learner(`[picture${file ? ` ${file}` : ''}${text ? `: ${text}` : ''}]`); break;
    case 'avi': view.learner(`[video${file ? ` ${file}` : ''}${text ? `: ${text}` : ''}]`); break;
    case 'wav': view.learner(`[sound${text ? `: ${text}` : file ? ` ${file}` : ''}]`); break;
    default: break;
  }
  if (member.name !== 'wav' || !file) return;
  const tell = (line) => {
    view.trace(`    ${line}`);
    view.learner(`  (${line})`);
  };
  if (options.mute) {
    view.trace('    (muted)');
    return;
  }
  const sound = admitMedia(mediaDir, file);
  if (sound.refused) {
    tell(`sound not played: ${file}: ${sound.refused}`);
  } else if (sound.missing) {
    tell(`sound missing: ${sound.missing} (make it with "${MAKE_SOUNDS} ${shellWord(lesson)}")`);
  } else {
    const result = await sounds.play(sound.file);
    if (result.error) tell(`sound not played: ${result.error}`);
    else view.trace(`    played ${result.whole} ms`);
  }
}

async function main() {
  const options = parseOptions(process.argv.slice(2));
  if (options.help) {
    console.log(USAGE);
    return 0;
  }
  let expected;
  if (options.expect !== undefined) {
    try {
      expected = fs.readFileSync(options.expect, 'utf8');
    } catch (error) {
      throw new PlayError(`${options.expect}: ${error.code === 'ENOENT' ? 'no such file' : error.message}`);
    }
  }
  const view = new View(options);
  const code = await play(options, view);
  const actual = view.transcript();
  if (options.transcript !== undefined) {
    try {
      writeFileSafely(options.transcript, actual);
    } catch (error) {
      throw new PlayError(`${options.transcript}: ${error.message}`);
    }
  }
  if (expected !== undefined && expected !== actual) {
    process.stdout.write(createTwoFilesPatch(options.expect, 'this run', expected, actual, '', '', { context: 3 }));
    return 4;
  }
  return code;
}

command.run(main);
