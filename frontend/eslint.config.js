// The front end's folders form a ladder: a folder imports only from the rungs below it,
// and a feature only through its index.ts. These rules keep it so.
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import importX from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// From the bottom up; folders on one rung do not import each other.
const rungs = [
  ['core'],
  ['sources'],
  ['catalogue'],
  ['downloads'],
  ['player'],
  ['together', 'settings', 'library', 'social', 'snake'],
  ['app'],
];
// What another folder may import from a feature besides its index.ts: the root starts the
// download manager alone, so the first screen's script does not carry the download pages.
const alsoOpen = { app: { downloads: ['./DownloadManager.tsx'] } };

const zones = [];
rungs.forEach((rung, level) => {
  for (const folder of rung) {
    rungs.forEach((other, otherLevel) => {
      for (const from of other) {
        if (from === folder) continue;
        if (otherLevel >= level) {
          zones.push({
            target: `./src/${folder}`,
            from: `./src/${from}`,
            message: otherLevel === level ? `${folder}/ and ${from}/ stand side by side; neither imports the other.` : `${folder}/ stands below ${from}/.`,
          });
        } else if (from !== 'core') {
          zones.push({
            target: `./src/${folder}`,
            from: `./src/${from}`,
            except: ['./index.ts', ...(alsoOpen[folder]?.[from] ?? [])],
            message: `Import ${from}/ through its index.ts.`,
          });
        }
      }
    });
  }
});
// The shared test helpers stand on core alone.
for (const from of rungs.flat().filter((f) => f !== 'core')) {
  zones.push({ target: './src/test', from: `./src/${from}`, message: 'The shared test helpers use core/ only.' });
}

const testFiles = ['src/**/*.test.{ts,tsx}', 'src/test/**', 'src/**/testShell.ts'];

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { 'import-x': importX, 'react-hooks': reactHooks },
    settings: {
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: './tsconfig.json' })],
    },
    rules: {
      'import-x/no-cycle': 'error',
      'import-x/no-restricted-paths': ['error', { zones }],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: testFiles,
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ regex: '^(\\.\\./)+test/', message: 'Only tests use the test helpers.' }] }],
    },
  },
];
