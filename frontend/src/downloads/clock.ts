// Every wait of the downloads feature goes through one clock, so tests can run hours of
// retries and volume caps without waiting for them.
export interface Clock {
  sleep(ms: number): Promise<void>;
  /** A repeating timer; the result cancels it. */
  every(ms: number, fn: () => void): () => void;
}

export const realClock: Clock = {
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  every: (ms, fn) => {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
};

let current: Clock = realClock;

export const downloadClock = (): Clock => current;

export function setDownloadClock(clock: Clock | undefined): void {
  current = clock ?? realClock;
}

/**
 * A clock for tests whose time moves only by the sleeps: each sleep adds its length to
 * `now`, fires the repeating timers that fall due and resolves at once. `waits` keeps
 * every sleep asked for, in order.
 */
export class VirtualClock implements Clock {
  now = 0;
  waits: number[] = [];
  private timers = new Map<number, { ms: number; next: number; fn: () => void }>();
  private nextId = 1;

  sleep(ms: number): Promise<void> {
    this.waits.push(ms);
    this.advance(ms);
    return Promise.resolve();
  }

  every(ms: number, fn: () => void): () => void {
    const id = this.nextId++;
    this.timers.set(id, { ms, next: this.now + ms, fn });
    return () => this.timers.delete(id);
  }

  advance(ms: number): void {
    const target = this.now + ms;
    for (;;) {
      let due: { ms: number; next: number; fn: () => void } | undefined;
      for (const t of this.timers.values()) if (t.next <= target && (!due || t.next < due.next)) due = t;
      if (!due) break;
      this.now = due.next;
      due.next += due.ms;
      due.fn();
    }
    this.now = target;
  }

  get timerCount(): number {
    return this.timers.size;
  }
}
