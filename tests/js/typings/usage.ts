// Compiled with tsc --noEmit by typings.test.js: how a program uses the package, and
// calls that the typings must refuse (each marked @ts-expect-error).
import { mirelo, brisola, playSound, prebuildPath, type NodeJson, type CastMemberJson, type CAuEngine, type PlayingSound } from '../../../index';

function onStep(id: string, nodeJson: string, castJson: string): void {
  if (nodeJson === '<null>') return;
  const node = JSON.parse(nodeJson) as NodeJson;
  if ('scene' in node) return;
  if ('input' in node && node.input === 'true') {
    const answered: number = mirelo.Notify('SetInput', `answer to ${id}`);
    if (answered === 0) mirelo.Notify('SetNoInput', '');
  }
  if (castJson !== '') {
    const member = JSON.parse(castJson) as CastMemberJson;
    const kind: 'txt' | 'wav' | 'avi' | 'img' = member.name;
    void kind;
  }
}

const loaded: number = mirelo.Load('lesson.xml');
if (loaded === 0) {
  mirelo.Start(onStep);
  mirelo.PlayNext(onStep);
  mirelo.PlayNextAction();
  mirelo.PlayPreAction();
  mirelo.ReplayAction();
  const text: string = mirelo.GetCast('t_hello', 'text');
  const level: number = mirelo.Notify('GetRecommendLevel', '');
  void text; void level;
}
mirelo.SetReturnValue(1, 'x');
mirelo.Clear();
const encrypted: number = mirelo.EncryptFile('a.xml', 'a.les');
const decrypted: number = mirelo.DecryptFile('a.les', 'b.xml');
const opened: number = mirelo.Execute('readme.txt', '');
void encrypted; void decrypted; void opened;
const saved: string = mirelo.SaveState();
const restored: number = mirelo.RestoreState(saved);
const seeded: number = mirelo.SetRandomSeed(7);
mirelo.SetRandomSeed();
void restored; void seeded;
const reading = mirelo.ReadLesson('<document/>');
if (typeof reading !== 'number') {
  const actions: number = reading.actions;
  const numbers = new Int32Array(reading.elements.buffer, reading.elements.byteOffset, reading.elements.length / 4);
  void actions; void numbers;
}
// @ts-expect-error a state is a text
mirelo.RestoreState(1);

brisola.InitSonolux();
const devices: number = brisola.waveOutGetNumDevs();
const sound = brisola.AudioOutFileOpen('hello.wav', -1, (code, positionMs, owner) => {
  if (code === 4 && positionMs !== undefined) void (positionMs + 1);
  if (owner !== undefined && owner === sound) void owner;
});
if (sound !== 0) {
  const engine: CAuEngine = sound;
  brisola.AudioOutSetEventMask(engine, 0xffffffff);
  brisola.AudioOutSetSpeed(engine, 100);
  brisola.AudioOutSeek(engine, 250);
  brisola.AudioOutSetDuration(engine, 0, 1000);
  const whole: number | false = brisola.AudioOutGetWholeDuration(engine);
  const playing: boolean = brisola.AudioOutPlay(engine);
  brisola.AudioOutPause(engine);
  const closed: 'mirelo_AudioOutClose_ok' | false = brisola.AudioOutClose(engine);
  void whole; void playing; void closed;
}
brisola.UnInitSonolux();
void devices;

// @ts-expect-error a path must be a string
mirelo.Load(42);
// @ts-expect-error "Notify" needs its argument
mirelo.Notify('GetActionCount');
// @ts-expect-error the callback gets three strings
mirelo.PlayNext((id: number) => id);
// @ts-expect-error "PlayNext" calls back, so it needs its callback
mirelo.PlayNext();
// @ts-expect-error an engine comes from AudioOutFileOpen
brisola.AudioOutPlay({});
// @ts-expect-error "GetCast" answers text
const wrong: number = mirelo.GetCast('t_hello', '');
void wrong;
const prebuilt: string = prebuildPath('brisola');
void prebuilt;
// @ts-expect-error only the two add-ons have prebuilt files
prebuildPath('bench_floor');

const played: PlayingSound = playSound('hello.wav', {
  device: -2,
  speed: 150,
  onPosition: (ms) => void (ms + 1),
  onEvent: (code, ms) => void (code + (ms === undefined ? 0 : ms)),
});
played.done.then((how: 'ended' | 'closed') => how, (error: Error) => error);
const moved: boolean = played.seek(100) && played.setSpeed(100) && played.pause() && played.resume();
played.close();
void moved;
// @ts-expect-error onPosition receives a number
playSound('hello.wav', { onPosition: (ms: string) => ms });

// The lesson object: steps narrowed by their kind, answers by name.
import { openLesson, type LessonStep, type AnswerRecord } from '../../../index';

const lesson = openLesson('lesson.xml', { seed: 7 });
for (let step: LessonStep = lesson.next(); step.kind !== 'end'; step = lesson.next()) {
  if (step.kind === 'input') {
    const wait: number = step.description.inputtime;
    const voice: boolean = step.description.voice;
    const record: AnswerRecord = wait > 0 ? lesson.answer('yes') : lesson.noAnswer();
    if (record.outcome === 'no-branch') lesson.noAnswer();
    void voice;
  } else if (step.kind === 'act') {
    const text: string = step.cast === null ? '' : step.cast.text;
    const block: boolean = step.description.block;
    void text; void block;
  } else if (step.kind === 'actionStart') {
    const exercise: boolean | undefined = step.description.exercise;
    void exercise;
  }
}
const lessonText: string = lesson.save();
lesson.restore(lesson.save({ history: false }));
const again = openLesson('lesson.xml', { state: lessonText });
const movedOn: boolean = again.nextAction() || again.previousAction() || again.replayAction();
const summary = again.placement();
const level: number = summary === null ? 1 : summary.level;
const at: Date | undefined = again.history.length > 0 ? again.history[0].at : undefined;
void movedOn; void level; void at;
again.close();
// @ts-expect-error: an answer is a text
lesson.answer(12);
// @ts-expect-error: the seed is a number
openLesson('lesson.xml', { seed: '7' });
// @ts-expect-error: restore() takes save()'s text
lesson.restore({ history: false });
