// Typings of the package: the mirelo lesson-script engine (17 functions), the brisola
// audio add-on (12 functions), the step callback, the audio event function, the JSON
// texts that the engine hands out, and playSound.

/**
 * Called synchronously inside "Start" and "PlayNext" with the step's three texts:
 * the node's id, its JSON description (see {@link NodeJson}) and the JSON of the cast
 * member with the same id ({@link CastMemberJson}; "" when there is none).
 * When no node is due the texts are "null", "<null>", "<null>".
 */
export type StepCallback = (id: string, nodeJson: string, castJson: string) => void;

/** Field names of "GetCast"; "" asks for the whole member as JSON text. */
export type CastField = '' | 'src' | 'text' | 'role' | 'name' | 'file';

/** Media kinds of cast members (the "name" field). */
export type MediaKind = 'txt' | 'wav' | 'avi' | 'img';

/** Flags in node descriptions are the strings "true" and "false". */
export type JsonFlag = 'true' | 'false';

/** Commands of "Notify" known to the engine; a node may understand others too. */
export type NotifyCommand =
  | 'IsMasteryTest' | 'IsPlacementTest' | 'GetPTGrade' | 'GetActionCount' | 'GetInputCount'
  | 'ActionWrong' | 'ActionRight' | 'GetRecommendLevel'
  | 'SetInput' | 'SetNoInput' | 'SetLastAction' | 'GetActionIndex' | 'SetInputAct';

/** A cast member as "GetCast" with an empty field, and the callback's third text, give it. */
export interface CastMemberJson {
  id: string;
  src: string;
  text: string;
  role: string;
  name: MediaKind;
  file: string;
}

/** The scene: handed out when the lesson has ended (and at every later step). */
export interface SceneJson {
  scene: 'true';
}

/** An action's start marker. */
export interface ActionStartJson {
  action: 'true';
  id: string;
  index: number;
  /** Present when the action holds an input, with "exercise" and "inputtype". */
  hasInput?: 'true';
  exercise?: JsonFlag;
  inputtype?: string;
  /** The id of the act the action begins with; present when the action has children. */
  actid?: string;
}

/** An action's end marker. */
export interface ActionEndJson {
  actionend: 'true';
  id: string;
  index: number;
}

/** A display item (text, sound, video or picture, found through the cast by its id). */
export interface ActJson {
  input: 'false';
  id: string;
  position: string;
  x: number;
  y: number;
  width: number;
  height: number;
  operation: string;
  duration: number;
  playindex: number;
  block: JsonFlag;
  flashtype: JsonFlag;
  playbutton: string;
  type: string;
  interactive: string;
  flashindex: string;
  hiindex: string;
  align: number;
  fontsize: number;
  fontname: string;
  loop: number;
  count: number;
  /** Present only when "count" is greater than 0. */
  clickcount?: number;
  /** 1 when the act is the response to an answer, else 0. */
  inputact: number;
}

/** An input waiting for the learner's answer ("Notify" "SetInput" or "SetNoInput"). */
export interface InputJson {
  input: 'true';
  id: string;
  type: string;
  maxcount: number;
  voice: JsonFlag;
  exercise: JsonFlag;
  inputtime: number;
}

export type NodeJson = SceneJson | ActionStartJson | ActionEndJson | ActJson | InputJson;

/**
 * The lesson-script engine. Common rules: a function that needs N arguments returns 1
 * when given fewer and 2 when one of its string arguments is not a string. With no lesson
 * loaded every play function answers 0.
 */
export interface Mirelo {
  /** Loads a plain XML lesson. 0 loaded; -1 not loaded (nothing is loaded then); 1, 2 argument errors. */
  Load(path: string): number;
  /** Releases the loaded lesson. Always 0. */
  Clear(...ignored: unknown[]): 0;
  /**
   * Goes to the first scene and hands out its first node. 0 done (also: no lesson loaded,
   * or a lesson with children but no scene, both without a callback); greater than 0 when
   * no node could be handed out (callback with "null"). A callback that is not a function
   * throws a TypeError once a node is due.
   */
  Start(callback: StepCallback): number;
  /**
   * Hands out the next node. 0 done (also when no lesson is loaded, with a callback with
   * "null"); 1 when there is no scene (callback with "null").
   */
  PlayNext(callback: StepCallback): number;
  /** Moves to the next action (no callback). 0 moved; 1 not moved. */
  PlayNextAction(callback?: StepCallback): number;
  /** Moves back one action (no callback). 0 moved or moved inside a group; 1 nothing to move. */
  PlayPreAction(callback?: StepCallback): number;
  /** Restarts the current action (no callback). 0 done; 1 no scene or not started. */
  ReplayAction(callback?: StepCallback): number;
  /** Does nothing. Always 0. */
  SetReturnValue(...ignored: unknown[]): 0;
  /**
   * Queries, scoring and commands to the node last handed out. "SetInput" answers 1 when
   * the chosen branch asks again (rewind), 2 when it ends the input, 0 otherwise or when
   * nothing was chosen; "ActionRight"/"ActionWrong" the new count; "GetRecommendLevel"
   * the level from 1; the test queries 1 or 0; unknown commands 0.
   */
  Notify(command: NotifyCommand | (string & {}), argument: string): number;
  /** A cast member as JSON (field "") or one of its fields; "" when there is no such member or field. */
  GetCast(id: string, field: CastField | (string & {})): string;
  /** Writes the protected form of a lesson. 1 written; 0 failed; -1 an empty path. */
  EncryptFile(source: string, destination: string): number;
  /** Writes the plain form of a protected lesson. 1 written; 0 not a protected file or failed; -1 an empty path. */
  DecryptFile(source: string, destination: string): number;
  /**
   * Opens a file or document with the system. On Linux an executable file is started
   * directly with the parameters split by the Windows command-line rules, anything else
   * goes to xdg-open; no shell of the add-on's own reads the parameters (a program given
   * to it, such as /bin/sh -c, runs what it is given). 0 started; 1 the file does not
   * exist, nothing could be started, or too few arguments.
   */
  Execute(file: unknown, parameters: unknown): number;
  /**
   * The play state of the loaded lesson as plain ASCII text (docs/state.md): cursors,
   * counts, draws, the last node and the lesson's fingerprint. "" with no lesson loaded.
   * Changes nothing.
   */
  SaveState(): string;
  /**
   * Puts play back where a SaveState text of the same lesson says. 0 restored; -1 (and
   * nothing changed) with no lesson loaded, for a text that is not a state, a state of
   * another lesson or of the file before it changed, or one that does not fit the lesson;
   * 1, 2 argument errors.
   */
  RestoreState(state: string): number;
  /**
   * Seeds the random groups' draws of every later "Load" with `seed` (a whole number from
   * 0 to 4294967295); no argument or a negative number goes back to the clock. 0 done;
   * 2 for anything else (nothing changes).
   */
  SetRandomSeed(seed?: number): number;
  /**
   * What "Load" would make of a lesson text (or of the file at a path, with `true`),
   * element by element, without loading it (docs/api.md); 1, 2 argument errors.
   */
  ReadLesson(source: string, isPath?: boolean, releaseMemory?: boolean): LessonReading | number;
}

/** ReadLesson's answer (docs/api.md). */
export interface LessonReading {
  result: number;
  refusal: '' | 'unreadable' | 'no-root' | 'not-document' | 'too-deep' | 'no-memory';
  refusalOffset: number;
  refusalLine: number;
  deepest: number;
  stop: { id: number; message: string; offset: number; line: number; column: number } | null;
  actions: number;
  inputs: number;
  nodes: number;
  leastActions: number;
  mostActions: number;
  /** Three 32-bit integers per random group: element index, fewest and most actions. */
  groups: Uint8Array;
  /** Eleven 32-bit integers per element. */
  elements: Uint8Array;
  names: string;
  attributeNames: Uint8Array;
  values: string;
  length: number;
}

/**
 * The audio event function given to "AudioOutFileOpen", called on the event loop with the
 * event code: 1 format known (playback begins), 4 audio played (with the position in
 * milliseconds), 5 playback ended; other codes are the library's. The position is
 * undefined for every code but 4; the third argument is the sound's engine (the object
 * "AudioOutFileOpen" returned), undefined once that object has been collected.
 */
export type AudioEventFunction = (code: number, positionMs?: number, engine?: CAuEngine) => void;

declare const engineBrand: unique symbol;

/** A sound opened by "AudioOutFileOpen"; it has no methods of its own. */
export interface CAuEngine {
  readonly [engineBrand]: never;
}

/**
 * The audio add-on. Functions answer false when their arguments fail the tests
 * (an engine must be a CAuEngine, numbers 32-bit integers).
 */
export interface Brisola {
  /** The number of wave-output devices (0 without a sound card). */
  waveOutGetNumDevs(): number;
  /** true when the audio library is ready. */
  InitSonolux(): boolean;
  /** Shuts the library down and forgets every open sound. Always true. */
  UnInitSonolux(): true;
  /**
   * Opens a sound on a device; every later event of every sound goes to onEvent.
   * The number 0 when the arguments fail the tests.
   */
  AudioOutFileOpen(path: string, device: number, onEvent: AudioEventFunction): CAuEngine | 0;
  /** Closes the sound: "mirelo_AudioOutClose_ok" (also when it was closed already); false for a bad argument. */
  AudioOutClose(engine: CAuEngine): 'mirelo_AudioOutClose_ok' | false;
  /** true when playback started. */
  AudioOutPlay(engine: CAuEngine): boolean;
  /** true when playback paused. */
  AudioOutPause(engine: CAuEngine): boolean;
  /** true when the speed was set. */
  AudioOutSetSpeed(engine: CAuEngine, speed: number): boolean;
  /** true when the position (milliseconds) was set; later positions count from it. */
  AudioOutSeek(engine: CAuEngine, positionMs: number): boolean;
  /** true when the play range was set; later positions count from startMs. */
  AudioOutSetDuration(engine: CAuEngine, startMs: number, bound: number): boolean;
  /** true when the event mask was set. */
  AudioOutSetEventMask(engine: CAuEngine, mask: number): boolean;
  /** The whole duration as the library reports it; false for a bad argument. */
  AudioOutGetWholeDuration(engine: CAuEngine): number | false;
}

/**
 * The engine, loaded on first use from the build folder, else as the prebuilt add-on for
 * the running node (throws when there is neither).
 */
export declare const mirelo: Mirelo;
/**
 * The audio add-on, loaded on first use from the build folder, else as the prebuilt
 * add-on for the running node (throws when there is neither).
 */
export declare const brisola: Brisola;
/** The build folder: ADDON_BUILD_DIR (then the only folder looked in), or build/Release. */
export declare const buildDir: string;
/** The file of the prebuilt add-on that fits the running node (it may be missing). */
export declare function prebuildPath(name: 'mirelo' | 'brisola'): string;
/** The file each add-on loaded so far came from, by name (`{}` before the first use). */
export declare function loadedFiles(): { mirelo?: string; brisola?: string };

/** What a step of {@link Lesson.next} is. */
export type StepKind = 'actionStart' | 'actionEnd' | 'act' | 'input' | 'end';

/** A node description with its "true"/"false" flags as booleans. */
export type Described<T> = { [K in keyof T]: NonNullable<T[K]> extends JsonFlag ? boolean : T[K] };

/** A step of one kind: the node, its description and its cast member. */
export interface StepOf<K extends StepKind, D> {
  kind: K;
  /** The node's id. */
  id: string;
  /** The node's description, flags as booleans. */
  description: D;
  /** The cast member with the node's id, or null when there is none. */
  cast: CastMemberJson | null;
  /** The callback's three texts as the engine gave them. */
  raw: { id: string; description: string; cast: string };
  /** "right" or "wrong" when the act was scored ({@link LessonOptions.scoreActs}). */
  scored?: 'right' | 'wrong';
}

/** The end of the lesson: the scene, or nothing at all for a lesson without a scene. */
export type EndStep = StepOf<'end', Described<SceneJson>>
  | { kind: 'end'; id: null; description: null; cast: null; raw: null };

/** The step object that {@link Lesson.next} hands out; `kind` tells which. */
export type LessonStep = StepOf<'actionStart', Described<ActionStartJson>> | StepOf<'actionEnd', Described<ActionEndJson>>
  | StepOf<'act', Described<ActJson>> | StepOf<'input', Described<InputJson>> | EndStep;

/** Which branch an answer took. */
export type AnswerBranch = 'case' | 'default' | 'no-answer' | 'too-many-tries' | 'none';

/** What came of an answer. */
export type AnswerOutcome = 'asked-again' | 'input-ended' | 'plays-on' | 'too-many-tries' | 'no-branch';

/** One answer of {@link Lesson.history}, also what {@link Lesson.answer} answers. */
export interface AnswerRecord {
  /** The id of the input answered. */
  input: string;
  /** The answer; null for no answer. */
  answer: string | null;
  branch: AnswerBranch;
  /**
   * The number of the branch's node in the lesson (the nodes in the loader's order, as a
   * saved state numbers them); null when no branch took the answer.
   */
  branchNode: number | null;
  outcome: AnswerOutcome;
  /** Answers that a case or the default took at this input since it was last fresh, this one included. */
  tries: number;
  at: Date;
}

/** A placement test's summary ({@link Lesson.placement}). */
export interface PlacementSummary {
  levelCount: number;
  levels: number;
  ans: number;
  grade: number;
  right: number;
  wrong: number;
  perLevel: Array<{ level: number; right: number; wrong: number }>;
  /** The recommended level, from 1. */
  level: number;
  /** The number of the action reached, from 1 (0 before the first). */
  reachedAction: number;
  /** The test ended before its last action's end. */
  stoppedEarly: boolean;
}

export interface LessonOptions {
  /** A text from {@link Lesson.save}: the play goes on from there. */
  state?: string;
  /** Seeds the random groups' draw of this load (0 to 4294967295). */
  seed?: number;
  /** Report acts of type "right" and "wrong" as the answer's scoring when they are handed out. */
  scoreActs?: boolean;
}

/**
 * A lesson open in the engine. Errors are Error objects with a `code`: LOAD_FAILED,
 * STATE_INVALID, STATE_MISMATCH, LESSON_CLOSED, NOT_WAITING, BAD_ARGUMENT, BAD_OPTION,
 * ENGINE_TOO_OLD, ENGINE_STATE. A path holding a zero character is BAD_ARGUMENT.
 */
export interface Lesson {
  readonly path: string;
  /** Hands out the next step; the first call starts the lesson. */
  next(): LessonStep;
  /** Answers the input handed out last. */
  answer(text: string): AnswerRecord;
  /** No answer to the input handed out last (the time ran out). */
  noAnswer(): AnswerRecord;
  /** true when it moved: the next step is then the new action's start marker. */
  nextAction(): boolean;
  previousAction(): boolean;
  replayAction(): boolean;
  /** Reports a right / wrong answer to the scoring; the level's new count. */
  markRight(): number;
  markWrong(): number;
  /** null unless the lesson is a placement test. */
  placement(): PlacementSummary | null;
  /**
   * The play so far as text, for openLesson(path, { state }) and restore(). With
   * `{ history: false }` the answers are left out: a resume starts with none.
   */
  save(options?: { history?: boolean }): string;
  /**
   * Goes back in place to a point that save() of this file gave: history, last step and
   * scoring as at the save, for one restore of the engine's state (no load). Checked whole
   * first: STATE_INVALID or STATE_MISMATCH, and then nothing changed.
   */
  restore(saved: string): void;
  /** Releases the lesson; its methods then throw (code LESSON_CLOSED). */
  close(): void;
  readonly ended: boolean;
  readonly waitingForAnswer: boolean;
  /** The number of the action being played, from 0; -1 before the first. */
  readonly actionIndex: number;
  readonly actionCount: number;
  /** The number of actions that hold an input. */
  readonly inputCount: number;
  readonly isPlacementTest: boolean;
  readonly isMasteryTest: boolean;
  /** The step handed out last (after a resume: the one handed out before the save); null before the first. */
  readonly current: LessonStep | null;
  readonly history: AnswerRecord[];
}

/**
 * Opens a plain XML lesson. The engine holds one lesson per thread: opening another
 * closes the one before.
 */
export declare function openLesson(path: string, options?: LessonOptions): Lesson;

/** Options of {@link playSound}. */
export interface PlaySoundOptions {
  /** The output device: -1 the default (the default), -2 the null output, 0 up a device. */
  device?: number;
  /** Percent of the normal tempo, 25 to 400. */
  speed?: number;
  /** Each position report (event 4), in ms. */
  onPosition?: (ms: number) => void;
  /** Every event of the sound: its code, and for event 4 the position in ms. */
  onEvent?: (code: number, ms: number | undefined) => void;
}

/** A sound that {@link playSound} plays. The methods answer false once it has ended or closed. */
export interface PlayingSound {
  /** The sound's whole length in milliseconds (0 when the library does not know it). */
  readonly duration: number;
  /** Pauses; a paused sound does not keep the process alive. */
  pause(): boolean;
  resume(): boolean;
  /** Moves to `ms` (0 to the duration); later positions count from it. */
  seek(ms: number): boolean;
  /** Percent of the normal tempo, 25 to 400 (a RangeError otherwise). */
  setSpeed(percent: number): boolean;
  /** Stops and closes the sound; done resolves with "closed". */
  close(): void;
  /**
   * "ended" when the sound played to its end, "closed" after close(). Rejects with an Error
   * whose `code` is SOUND_OPEN_FAILED (the file did not open; `reason` says why),
   * SOUND_FAILED (decoding or output failed) or SOUND_EVENTS_LOST (a later raw
   * "AudioOutFileOpen" took the sound's events).
   */
  readonly done: Promise<'ended' | 'closed'>;
}

/**
 * Plays a sound file through brisola with handlers of its own; several can play at once.
 * Keeps the process alive while the sound plays. Throws a TypeError or RangeError for bad
 * arguments, with the `code` BAD_ARGUMENT (the path: not a non-empty string, or holding a
 * zero character) or BAD_OPTION (an option).
 */
export declare function playSound(path: string, options?: PlaySoundOptions): PlayingSound;
