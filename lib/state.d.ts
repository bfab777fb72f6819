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

/** One field of a state line: its name and what it holds (docs/state.md's words). */
export interface StateField {
  name: string;
  holds: string;
}

/** The fields of the `document` line: action, wrong, right, stopped. */
export declare const DOCUMENT_FIELDS: StateField[];

/** The layout of a `node` line of each node type: the node's kind and its fields in order;
 * a random group's line goes on with the entries it drew (`rest`). */
export declare const NODE_LAYOUT: { [type: string]: { node: string; fields: StateField[]; rest?: StateField } };

/** Where each named field of a node type stands after "node N TYPE" (from 0). */
export declare const FIELD_AT: { [type: string]: { [name: string]: number } };

/** A `node` line read by the layout; null for a line that is not one of a known type. */
export declare function readNodeLine(line: string):
  { node: number; type: number; fields: { [name: string]: number }; drawn?: number[] } | null;

/** The named fields of a node's line of the given type in a text SaveState has just given,
 * unchecked; null when the node has no such line (its state as loaded). */
export declare function nodeFields(text: string, node: number, type: number): { [name: string]: number } | null;
