/**
 * Top-level blocks of markdown that is still arriving, so that only the growing last block is
 * parsed again on each update. Blocks end at blank lines outside fenced code, and never before
 * an indented line (which may continue a list item or belong to indented code).
 */
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

interface ScanState {
  /** Complete blocks; the same strings are handed out on every later split. */
  readonly blocks: string[];
  blockStart: number;
  /** Where the last line, which may still be incomplete, begins. */
  lineStart: number;
  fence: string | null;
  afterBlank: boolean;
}

const freshState = (): ScanState => ({
  blocks: [],
  blockStart: 0,
  lineStart: 0,
  fence: null,
  afterBlank: false,
});

/** Scans the complete lines of `text` from where the state stopped. */
function scanLines(text: string, state: ScanState): void {
  for (;;) {
    const newline = text.indexOf('\n', state.lineStart);
    if (newline < 0) return;
    const lineStart = state.lineStart;
    const line = text.slice(lineStart, newline);
    const blank = line.trim() === '';
    if (!blank && state.afterBlank && state.fence === null && !/^[ \t]/.test(line)) {
      state.blocks.push(text.slice(state.blockStart, lineStart));
      state.blockStart = lineStart;
    }
    const opened = FENCE.exec(line)?.[1];
    if (opened !== undefined) {
      if (state.fence === null) state.fence = opened;
      else if (opened[0] === state.fence[0] && opened.length >= state.fence.length) {
        state.fence = null;
      }
    }
    state.afterBlank = blank;
    state.lineStart = newline + 1;
  }
}

/** The block before an incomplete last line that would start a new block, if it does. */
function blocksOf(text: string, state: ScanState): string[] {
  const rest = text.slice(state.lineStart);
  const startsBlock =
    rest.trim() !== '' && state.afterBlank && state.fence === null && !/^[ \t]/.test(rest);
  if (!startsBlock) return [...state.blocks, text.slice(state.blockStart)];
  return [...state.blocks, text.slice(state.blockStart, state.lineStart), rest];
}

/**
 * A splitter for one growing text: each split continues from the previous one when the text
 * only grew, so an update costs the new text, not the whole answer.
 */
export function createMarkdownBlockSplitter(): { split(text: string): string[] } {
  let seen = '';
  let state = freshState();
  return {
    split(text) {
      if (!text.startsWith(seen)) state = freshState();
      seen = text;
      scanLines(text, state);
      return blocksOf(text, state);
    },
  };
}

export function markdownBlocks(text: string): string[] {
  return createMarkdownBlockSplitter().split(text);
}
