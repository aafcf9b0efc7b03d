// The REST client comes in a chunk of its own, with its HTTP library: the first screen
// draws without them. The root fetches it once that screen is up; a request made before
// then waits for it.
type ApiModule = typeof import('./apiClient');

let loading: Promise<ApiModule> | undefined;

export function loadApiClient(): Promise<ApiModule> {
  loading ??= import('./apiClient').catch((e: unknown) => {
    loading = undefined;
    throw e;
  });
  return loading;
}
