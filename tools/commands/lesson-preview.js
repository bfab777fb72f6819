// lesson-preview: plays a lesson through the two add-ons in this process and shows it on a
// local web page, as a learner would see it, with the lesson's map and the checker's findings.
'use strict';
const path = require('node:path');
const cli = require('../lib/cli.js');

const USAGE = `usage: lesson-preview LESSON [options]
  --port N            listen on this port of 127.0.0.1 (default: a free one)
  --close-after S     stop S seconds after the page was closed (default 5)
  --open-within S     stop when no page has opened within S seconds of the start
                      (default 600; 0: wait for ever)
  --resume            go on from the learner's kept play, and fail if there is none
  --fresh             start afresh, whatever play was kept
  --state FILE        keep the learner's play in FILE (default: .LESSON.preview-state
                      beside the lesson)`;

// A preview nobody opens does not stay for good.
const DEFAULT_OPEN_WITHIN_S = 600;

const command = cli.command({
  name: 'lesson-preview',
  usage: USAGE,
  shortUsage: USAGE,
  options: {
    port: { type: 'string' },
    'close-after': { type: 'string' },
    'open-within': { type: 'string' },
    resume: { type: 'boolean' },
    fresh: { type: 'boolean' },
    state: { type: 'string' },
  },
  addonExitCode: 1,
});

function fail(message, code = 1) {
  console.error(message);
  process.exit(code);
}

// A usage error, said the tools' way, ends the command at once (it may be serving).
function usageFail(message) {
  process.exit(command.report(command.usageError(message)));
}

async function main() {
  let parsed;
  try {
    parsed = command.parse(process.argv.slice(2));
  } catch (error) {
    process.exit(command.report(error));
  }
  const { values, positionals } = parsed;
  if (parsed.help) {
    console.log(USAGE);
    return;
  }
  if (positionals.length !== 1) usageFail(positionals.length === 0 ? 'no lesson named' : 'one lesson at a time');
  const port = values.port === undefined ? 0 : Number(values.port);
  const closeAfter = values['close-after'] === undefined ? 5 : Number(values['close-after']);
  if (!Number.isInteger(port) || port < 0 || port > 65535) usageFail(`--port needs a port number, not "${values.port}"`);
  if (!(closeAfter >= 0)) usageFail(`--close-after needs a number of seconds, not "${values['close-after']}"`);
  const openWithin = values['open-within'] === undefined ? DEFAULT_OPEN_WITHIN_S : Number(values['open-within']);
  if (!(openWithin >= 0)) usageFail(`--open-within needs a number of seconds, not "${values['open-within']}"`);
  if (values.resume && values.fresh) usageFail('--resume and --fresh do not go together');

  // "npm run preview" runs in the package's folder; a relative path is the caller's.
  const base = process.env.npm_lifecycle_event === 'preview' && process.env.INIT_CWD ? process.env.INIT_CWD : process.cwd();
  const lesson = path.resolve(base, positionals[0]);
  let session;
  try {
    const { LessonSession } = require('../preview/session.js');
    session = new LessonSession(lesson, {
      statePath: values.state === undefined ? undefined : path.resolve(base, values.state),
      resume: values.resume ? 'require' : values.fresh ? 'fresh' : 'auto',
    });
  } catch (error) {
    const addon = cli.addonProblem(error);
    if (addon !== null) process.exit(command.report(error));
    fail(`lesson-preview: ${positionals[0]}: ${error.message.split('\n')[0]}`);
  }
  const { startServer } = require('../preview/server.js');
  let server;
  let stopping = false;
  const stop = async (line, code) => {
    if (stopping) return;
    stopping = true;
    console.log(`lesson-preview: ${line}`);
    if (server) await server.close();
    session.close();
    process.exit(code);
  };
  try {
    server = await startServer({
      session,
      port,
      closeAfterMs: closeAfter * 1000,
      onIdle: () => stop('the page was closed: stopped', 0),
      openWithinMs: openWithin * 1000,
      onUnopened: () => stop(`no page opened the preview within ${openWithin} s: stopped`, 0),
    });
  } catch (error) {
    session.close();
    fail(`lesson-preview: cannot listen on 127.0.0.1${port ? `:${port}` : ''}: ${error.message}`);
  }
  process.once('SIGINT', () => stop('stopped', 130));
  process.once('SIGTERM', () => stop('stopped', 143));
  session.on('warning', (message) => console.error(`lesson-preview: ${message}`));
  console.log(`lesson-preview: ${path.basename(lesson)} on ${server.url}`);
  if (session.savedProblem) console.error(`lesson-preview: ${session.savedProblem}`);
  if (session.saved) console.log('lesson-preview: the page goes on where the learner was; Restart on it starts afresh');
  console.log('lesson-preview: open that address in a browser; Ctrl-C stops');
}

main();
