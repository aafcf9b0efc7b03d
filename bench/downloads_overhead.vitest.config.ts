// The front end's own config, pointed at the download bench.
import base from '../frontend/vite.config';

export default {
  ...base,
  server: { fs: { allow: ['..'] } },
  test: { ...base.test, dir: '..', include: ['bench/downloads_overhead.bench.ts'], setupFiles: [] },
};
