// Types of lib/state.js: the header of a saved lesson state, read without the add-on.

/** What a state's header says. */
export interface StateHeader {
  /** The format's version. */
  version: number;
  /** The lesson's fingerprint, 16 lower-case hex digits. */
  fingerprint: string;
  /** "Start" has run on the lesson. */
  started: boolean;
  /** The number of the node handed out last, -1 for none. */
  lastNode: number;
}

/** The header of a state text, or null when the text is not a state. */
export declare function parseState(text: string): StateHeader | null;

/** FNV-1a (32 bits) of a text's bytes, as a state's last line carries it. */
export declare function check32(text: string): number;
