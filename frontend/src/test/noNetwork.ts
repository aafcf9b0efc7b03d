// Unit tests never reach a real port: a request a test did not answer itself fails at
// once, as it would against an unreachable host. Tests that want answers replace fetch
// (vi.stubGlobal) or the API client's adapter.
const refusal = (url: string) => new TypeError(`Failed to fetch ${url}: unit tests have no network`);

globalThis.fetch = (input: RequestInfo | URL) =>
  Promise.reject(refusal(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url));

export {};

const opened = new WeakMap<XMLHttpRequest, string>();
const realOpen = XMLHttpRequest.prototype.open as (this: XMLHttpRequest, method: string, url: string | URL, ...rest: unknown[]) => void;
XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, method: string, url: string | URL, ...rest: unknown[]) {
  opened.set(this, String(url));
  // Opened for real, so the request's state and headers behave as usual up to send().
  realOpen.call(this, method, 'data:,', ...rest);
} as typeof XMLHttpRequest.prototype.open;
XMLHttpRequest.prototype.send = function (this: XMLHttpRequest) {
  setTimeout(() => {
    this.dispatchEvent(new ProgressEvent('error'));
    this.dispatchEvent(new ProgressEvent('loadend'));
  });
};

class RefusedWebSocket extends EventTarget {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  readyState = 0;
  onerror: ((e: Event) => void) | null = null;
  onclose: ((e: Event) => void) | null = null;
  constructor(readonly url: string | URL) {
    super();
    setTimeout(() => {
      this.readyState = 3;
      const error = new Event('error');
      this.onerror?.(error);
      this.dispatchEvent(error);
      const close = new CloseEvent('close', { code: 1006 });
      this.onclose?.(close);
      this.dispatchEvent(close);
    });
  }
  send(): void {
    throw new DOMException('not open', 'InvalidStateError');
  }
  close(): void {}
}
globalThis.WebSocket = RefusedWebSocket as unknown as typeof WebSocket;
