/**
 * A scripted stand-in for the web view's speech recogniser: tests install it as
 * `webkitSpeechRecognition`, then drive each created instance's events by hand.
 */
export interface ScriptedResult {
  readonly transcript: string;
  readonly isFinal?: boolean;
}

export class FakeSpeechRecognition {
  static instances: FakeSpeechRecognition[] = [];
  /** Makes the next `start()` throw, as a recogniser that refuses to start does. */
  static refuseStart = false;

  lang = '';
  continuous = true;
  interimResults = false;
  maxAlternatives = 0;
  onstart: (() => void) | null = null;
  onresult: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onend: (() => void) | null = null;
  readonly calls: string[] = [];

  constructor() {
    FakeSpeechRecognition.instances.push(this);
  }

  static latest(): FakeSpeechRecognition {
    const instance = FakeSpeechRecognition.instances.at(-1);
    if (instance === undefined) throw new Error('no recogniser was created');
    return instance;
  }

  static reset(): void {
    FakeSpeechRecognition.instances = [];
    FakeSpeechRecognition.refuseStart = false;
  }

  start(): void {
    this.calls.push('start');
    if (FakeSpeechRecognition.refuseStart) throw new DOMException('busy', 'InvalidStateError');
  }

  stop(): void {
    this.calls.push('stop');
  }

  abort(): void {
    this.calls.push('abort');
  }

  emitStart(): void {
    this.onstart?.();
  }

  /** Every result so far, as the recogniser reports them (each with one alternative). */
  emitResults(results: readonly ScriptedResult[]): void {
    this.onresult?.({
      results: results.map((result) =>
        Object.assign([{ transcript: result.transcript }], { isFinal: result.isFinal ?? false }),
      ),
    });
  }

  emitError(error?: string, message?: string): void {
    this.onerror?.({ error, message });
  }

  emitEnd(): void {
    this.onend?.();
  }
}
