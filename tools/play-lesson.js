#!/usr/bin/env node
// The command-line lesson player: plays a lesson step by step through the mirelo and
// brisola add-ons, the way the application's user interface does, and asks the learner
// at each input (or takes the answers from --answers).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { parseArgs } = require('node:util');
const addons = require('../index.js');

const USAGE = `usage: play-lesson.js LESSON [options]
  --answers A,B,...   answer the inputs in this order (an empty item: no answer);
                      after the last one every input gets no answer
  --timeout SECONDS   time to answer an input (default: the input's "inputtime" in ms,
                      none when it is 0); when it runs out the input gets no answer
  --max-steps N       give up after N steps (default 5000)
  --mute              show sounds without playing them`;

const DEFAULT_MAX_STEPS = 5000;
// A sound that never reports its end is given up after its length and this much more.
const SOUND_GRACE_MS = 5000;

class PlayError extends Error {
  constructor(message, exitCode = 1) {
    super(message);
    this.exitCode = exitCode;
  }
}

function parseOptions(argv) {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      allowPositionals: true,
      options: {
        answers: { type: 'string' },
        timeout: { type: 'string' },
        'max-steps': { type: 'string' },
        mute: { type: 'boolean' },
        help: { type: 'boolean', short: 'h' },
      },
    });
  } catch (error) {
    throw new PlayError(`${error.message}\n${USAGE}`, 2);
  }
  const { values, positionals } = parsed;
  if (values.help) return { help: true };
  if (positionals.length !== 1) throw new PlayError(USAGE, 2);
  const number = (name, text) => {
    if (text === undefined) return undefined;
    const n = Number(text);
    if (!Number.isFinite(n) || n < 0) throw new PlayError(`--${name} needs a number of 0 or more, not "${text}"`, 2);
    return n;
  };
  const maxSteps = number('max-steps', values['max-steps']);
  return {
    lesson: positionals[0],
    answers: values.answers === undefined ? undefined : values.answers.split(','),
    timeoutMs: values.timeout === undefined ? undefined : number('timeout', values.timeout) * 1000,
    maxSteps: maxSteps === undefined ? DEFAULT_MAX_STEPS : Math.floor(maxSteps),
    mute: Boolean(values.mute),
  };
}

// Where the answers come from: the --answers list, or the lines of standard input (a
// terminal or a pipe). null stands for no answer.
class Answers {
  constructor(list) {
    this.list = list;
    this.lines = null;
    this.pending = null; // a line read still owed to the next question after a timeout
    this.ended = false;
  }

  async next(prompt, timeoutMs) {
    if (this.list) return { answer: this.list.length > 0 ? this.list.shift() : null, echo: true };
    if (this.ended) return { answer: null, echo: true };
    if (!this.lines) {
      let input;
      try {
        input = process.stdin;
      } catch {
        this.ended = true;
        return { answer: null, echo: true };
      }
      this.terminal = Boolean(input.isTTY);
      this.rl = readline.createInterface({ input, terminal: false });
      this.lines = this.rl[Symbol.asyncIterator]();
    }
    if (this.terminal) process.stdout.write(prompt);
    this.pending ??= this.lines.next();
    let timer;
    const timeout = timeoutMs > 0
      ? new Promise((resolve) => { timer = setTimeout(() => resolve('timeout'), timeoutMs); })
      : new Promise(() => {});
    const result = await Promise.race([this.pending, timeout]);
    clearTimeout(timer);
    if (result === 'timeout') return { answer: null, timedOut: true, echo: true };
    this.pending = null;
    if (result.done) {
      this.ended = true;
      return { answer: null, echo: true };
    }
    return { answer: result.value.trim(), echo: !this.terminal };
  }

  // Also lets go of a pipe that stays open, so that the process can end.
  close() {
    if (!this.rl) return;
    this.rl.close();
    process.stdin.destroy();
  }
}

// Sounds through brisola: opened on the default output (the null output without a sound
// card), played, and waited for until they report their end (event 5).
class SoundPlayer {
  constructor() {
    this.brisola = null;
  }

  // Resolves to { ended, position } or { error }; sounds are off (one warning) when the
  // audio add-on is not built or its library does not start.
  play(file) {
    if (this.off) return Promise.resolve({ error: this.off });
    if (!this.brisola) {
      try {
        this.brisola = addons.brisola;
      } catch (error) {
        return Promise.resolve({ error: this.turnOff(error.message) });
      }
      if (!this.brisola.InitSonolux()) return Promise.resolve({ error: this.turnOff('the audio library did not start') });
    }
    const brisola = this.brisola;
    return new Promise((resolve) => {
      let engine = null;
      let timer = null;
      let position = 0;
      let failed = false;
      const finish = (outcome) => {
        if (timer === null && engine === null) return;
        clearTimeout(timer);
        timer = null;
        if (engine) brisola.AudioOutClose(engine);
        engine = null;
        resolve({ ...outcome, position });
      };
      engine = brisola.AudioOutFileOpen(file, -1, (code, ms) => {
        if (code === 4) position = ms;
        else if (code === 5) finish(failed ? { error: 'the sound could not be played' } : { ended: true });
        // A failed device goes on with the null output; a failed decode ends with event 5.
        else if (code === 6) failed = true;
      });
      if (engine === 0) {
        engine = null;
        resolve({ error: 'the sound could not be opened' });
        return;
      }
      const whole = brisola.AudioOutGetWholeDuration(engine) || 0;
      if (!brisola.AudioOutPlay(engine)) {
        finish({ error: 'the sound could not be opened' });
        return;
      }
      timer = setTimeout(() => finish({ error: `no end reported within ${whole + SOUND_GRACE_MS} ms` }),
        whole + SOUND_GRACE_MS);
    });
  }

  turnOff(reason) {
    console.error(`play-lesson: sounds are off: ${reason}`);
    this.brisola = null;
    this.off = 'sounds are off';
    return this.off;
  }

  close() {
    if (this.brisola) this.brisola.UnInitSonolux();
  }
}

function isProtected(file) {
  const head = Buffer.alloc(4);
  const fd = fs.openSync(file, 'r');
  try {
    const n = fs.readSync(fd, head, 0, 4, 0);
    return n === 4 && head[0] === 0x48 && head[1] === 0x53 && head[2] === 1 && head[3] <= 2;
  } finally {
    fs.closeSync(fd);
  }
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// Plays the lesson; returns the exit code.
async function play(options, out) {
  const lessonPath = path.resolve(options.lesson);
  let stat;
  try {
    stat = fs.statSync(lessonPath);
  } catch {
    throw new PlayError(`${options.lesson}: no such file`);
  }
  if (!stat.isFile()) throw new PlayError(`${options.lesson}: not a file`);

  const mirelo = addons.mirelo;
  const mediaDir = path.dirname(lessonPath);
  let scratch = null;
  const removeScratch = () => {
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
    scratch = null;
  };
  const onSignal = (signal) => {
    removeScratch();
    process.exit(signal === 'SIGINT' ? 130 : 143);
  };
  process.once('SIGINT', onSignal).once('SIGTERM', onSignal);
  const answers = new Answers(options.answers);
  const sounds = new SoundPlayer();
  try {
    let loadPath = lessonPath;
    if (isProtected(lessonPath)) {
      scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'play-lesson-'));
      loadPath = path.join(scratch, 'lesson.xml');
      if (mirelo.DecryptFile(lessonPath, loadPath) !== 1) {
        throw new PlayError(`${options.lesson}: a protected lesson that cannot be decrypted`);
      }
    }
    const loaded = mirelo.Load(loadPath);
    removeScratch();
    if (loaded !== 0) throw new PlayError(`${options.lesson}: not a lesson (not XML with a <document> root)`);

    const actions = mirelo.Notify('GetActionCount', '');
    const withInput = mirelo.Notify('GetInputCount', '');
    const placement = mirelo.Notify('IsPlacementTest', '') === 1;
    const mastery = mirelo.Notify('IsMasteryTest', '') === 1;
    out(`lesson ${options.lesson}: ${actions} action${actions === 1 ? '' : 's'}, ${withInput} with input` +
      `${placement ? ', placement test' : mastery ? ', mastery test' : ''}`);

    let step = null;
    const take = (id, nodeJson, castJson) => { step = { id, nodeJson, castJson }; };
    mirelo.Start(take);
    if (step === null || step.nodeJson === '<null>') {
      throw new PlayError(`${options.lesson}: the lesson has no scene`);
    }

    const score = { right: 0, wrong: 0 };
    let lastAction = -1;
    // "SetInput" answers 0 both for an answer no branch takes and for a branch without
    // markers, so only the input coming straight back tells that the answer led nowhere.
    let answeredWithZero = null;
    for (let steps = 1; ; steps++) {
      if (steps > options.maxSteps) {
        throw new PlayError(`${options.lesson}: stopped after ${options.maxSteps} steps without reaching the end ` +
          'of the scene (does an input ask again for ever?)', 3);
      }
      const node = parseJson(step.nodeJson);
      const member = step.castJson ? parseJson(step.castJson) : null;
      if (node === null) throw new PlayError(`${options.lesson}: the engine handed out "${step.id}" without a description`);
      if (node.scene === 'true') {
        out(`end of lesson (scene ${step.id})`);
        break;
      }
      if (node.input !== 'true') answeredWithZero = null;
      if (node.action === 'true' || node.actionend === 'true') {
        lastAction = node.index;
        out(node.action === 'true' ? `[action ${step.id} ${node.index}]` : `[end of action ${step.id}]`);
      } else if (node.input === 'true') {
        if (answeredWithZero === step.id) out('  (this answer leads nowhere: the question stays)');
        answeredWithZero = await ask(mirelo, answers, options, step.id, node, member, out) ? step.id : null;
      } else {
        await showAct(step.id, node, member, { mediaDir, sounds, mute: options.mute, out });
        if (node.type === 'right' || node.type === 'wrong') {
          mirelo.Notify(node.type === 'right' ? 'ActionRight' : 'ActionWrong', '');
          score[node.type] += 1;
        }
      }
      step = null;
      mirelo.PlayNext(take);
      if (step === null || step.nodeJson === '<null>') {
        throw new PlayError(`${options.lesson}: the engine handed out nothing at step ${steps + 1}`);
      }
    }

    if (placement) {
      const levelCount = mirelo.Notify('GetPTGrade', 'levelcount');
      const levels = levelCount > 0 ? Math.ceil(actions / levelCount) : 1;
      out(`placement test: ${score.right} right, ${score.wrong} wrong; reached action ${lastAction + 1} of ${actions}; ` +
        `recommended level ${mirelo.Notify('GetRecommendLevel', '')} of ${levels} (grade ${mirelo.Notify('GetPTGrade', 'grade')})`);
    } else if (mastery || score.right + score.wrong > 0) {
      out(`score: ${score.right} right, ${score.wrong} wrong`);
    }
    mirelo.Clear();
    return 0;
  } finally {
    removeScratch();
    answers.close();
    sounds.close();
    process.off('SIGINT', onSignal).off('SIGTERM', onSignal);
  }
}

// Answers the input; true when "SetInput" answered 0.
async function ask(mirelo, answers, options, id, node, member, out) {
  const question = member && member.text ? member.text : `(input ${id})`;
  out(`? ${question}${node.type ? ` [${node.type}]` : ''}`);
  const timeoutMs = options.timeoutMs ?? (node.inputtime > 0 ? node.inputtime : 0);
  const { answer, timedOut, echo } = await answers.next('> ', timeoutMs);
  if (answer) {
    if (echo) out(`> ${answer}`);
    return mirelo.Notify('SetInput', answer) === 0;
  }
  out(timedOut ? '> (no answer: time is up)' : '> (no answer)');
  mirelo.Notify('SetNoInput', '');
  return false;
}

async function showAct(id, node, member, { mediaDir, sounds, mute, out }) {
  const response = node.inputact === 1 ? ', response' : '';
  if (!member) {
    out(`  ${id} (no cast member${response})`);
    return;
  }
  const file = member.src || member.file;
  out(`  ${id} (${member.name}${file ? ` ${file}` : ''}${response})${member.text ? `: ${member.text}` : ''}`);
  if (member.name !== 'wav' || !file) return;
  const soundPath = path.resolve(mediaDir, file);
  if (!fs.existsSync(soundPath)) {
    out(`    sound missing: ${soundPath} (make it with "npm run sounds")`);
  } else if (mute) {
    out('    (muted)');
  } else {
    const result = await sounds.play(soundPath);
    out(result.error ? `    sound not played: ${result.error}` : `    played ${result.position} ms`);
  }
}

async function main() {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
    if (options.help) {
      console.log(USAGE);
      return 0;
    }
    return await play(options, (line) => console.log(line));
  } catch (error) {
    if (!(error instanceof PlayError)) {
      console.error(`play-lesson: ${error.code === 'ADDON_NOT_BUILT' ? error.message : error.stack}`);
      return 1;
    }
    console.error(error.exitCode === 2 ? error.message : `play-lesson: ${error.message}`);
    return error.exitCode;
  }
}

main().then((code) => {
  process.exitCode = code;
});
