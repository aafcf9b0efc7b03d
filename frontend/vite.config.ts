import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { hlsDefines, hlsLibrary } from './hlsLibrary';

// Deployment settings are defined once for the native and the front-end build.
const profile = process.env.MORVALE_PROFILE ?? 'local';
const all = JSON.parse(readFileSync(fileURLToPath(new URL('../config/settings.json', import.meta.url)), 'utf8'));
const settings = all[profile];
if (!settings) throw new Error(`unknown settings profile ${profile}`);

export default defineConfig({
  plugins: [
    hlsLibrary(),
    react(),
    {
      name: 'morvale-settings-html',
      transformIndexHtml: (html) => html.replaceAll('%MORVALE_FONT_SERVICE%', settings.fontService),
    },
  ],
  define: {
    __MORVALE_SETTINGS__: JSON.stringify(settings),
    __MORVALE_VERSION__: JSON.stringify('1.0.0'),
    ...hlsDefines,
  },
  base: '/',
  build: {
    outDir: process.env.MORVALE_DIST ?? 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // Chunks come from the asset table: nothing to gain from preloading their imports.
    modulePreload: false,
    // One stylesheet for the whole front end, linked from the page template.
    cssCodeSplit: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
  },
});
