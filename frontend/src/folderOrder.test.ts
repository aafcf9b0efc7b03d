// The lint rules hold the folder order: an import that points up, reaches past a feature's
// index.ts or closes a circle is an error. Each case lints one file's text in its place.
import { ESLint } from 'eslint';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const root = resolve(__dirname, '..');
const eslint = new ESLint({ cwd: root });

async function problems(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${root}/src/${file}` });
  return [...new Set(result.messages.map((m) => m.ruleId ?? m.message))].sort();
}

describe('folder order', () => {
  it.each([
    // Both point back at files that import core, so they close circles too.
    ['core up to a feature', 'core/helpers.ts', "import { HomePage } from '../catalogue';\nexport const x = HomePage;\n", ['import-x/no-cycle', 'import-x/no-restricted-paths']],
    ['core up to the root', 'core/chrome/Spinner.tsx', "import { pageTable } from '../../app/pages';\nexport const x = pageTable;\n", ['import-x/no-cycle', 'import-x/no-restricted-paths']],
    ['a feature up to a higher one', 'catalogue/downloadSlot.ts', "import { DownloadButton } from '../downloads';\nexport const x = DownloadButton;\n", ['import-x/no-restricted-paths']],
    ['features on one rung', 'library/tabs.ts', "import { FriendsPage } from '../social';\nexport const x = FriendsPage;\n", ['import-x/no-restricted-paths']],
    ['past a lower feature\u2019s index', 'library/tabs.ts', "import { TitleCard } from '../catalogue/TitleCard';\nexport const x = TitleCard;\n", ['import-x/no-restricted-paths']],
    ['a lower feature through its index', 'library/tabs.ts', "import { TitleCard } from '../catalogue';\nexport const x = TitleCard;\n", []],
    ['the root to the download manager', 'app/pages.tsx', "import { DownloadManager } from '../downloads/DownloadManager';\nexport const x = DownloadManager;\n", []],
    ['production code to the test helpers', 'catalogue/openTitle.ts', "import { fakeApi } from '../test/fakeApi';\nexport const x = fakeApi;\n", ['no-restricted-imports']],
    ['a circle of files', 'core/bridge.ts', "import { loadJsonFile } from './persistence/jsonFile';\nexport const x = loadJsonFile;\n", ['import-x/no-cycle']],
    ['a hook called conditionally', 'core/hooks.ts', "import { useState } from 'react';\nexport function useX(on: boolean) {\n  if (on) useState(0);\n}\n", ['react-hooks/rules-of-hooks']],
  ])('%s', async (_what, file, code, expected) => {
    expect(await problems(file, code)).toEqual(expected);
  }, 60_000);
});
