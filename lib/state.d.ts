// Typings of lib/state.js: the header of a saved lesson state (docs/state.md).

/** What a state text says about itself. */
export interface StateHeader {
  /** The format's version (1). */
  version: number;
  /** The lesson's fingerprint, 16 lower-case hex digits. */
  fingerprint: string;
  /** Whether "Start" had run on the lesson. */
  started: boolean;
  /** The number of the node handed out last (the document root is 0); -1 for none. */
  lastNode: number;
}

/** The header of a SaveState text; null for anything that is not a whole state. */
export function parseState(text: unknown): StateHeader | null;

/** FNV-1a in 32 bits of a text's characters (the check on a state's last line). */
export function check32(text: string): number;

/** The number of the node handed out last in a text SaveState has just given, read without
 * checking the text; null when it has no such line. */
export declare function lastNodeOf(text: string): number | null;

/** A state text made of every line but the check line: the check line added. */
export declare function withCheck(body: string): string;
