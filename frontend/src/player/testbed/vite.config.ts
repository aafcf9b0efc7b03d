// Builds the player testbed page with the application's own build settings.
import { mergeConfig } from 'vite';
import base from '../../../vite.config';

export default mergeConfig(base, {
  build: { rollupOptions: { input: 'src/player/testbed/index.html' } },
});
