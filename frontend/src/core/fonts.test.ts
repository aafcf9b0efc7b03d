import { expect, it } from 'vitest';
import { linkTextFont } from './fonts';
import { settings } from './deployment';

it('links Open Sans from the font service once, ahead of other stylesheets, applied once loaded', () => {
  document.head.innerHTML = '<link rel="stylesheet" href="/assets/app.css">';
  linkTextFont();
  linkTextFont();
  const links = [...document.head.querySelectorAll('link')];
  expect(links.map((l) => l.getAttribute('href'))).toEqual([
    `${settings.fontService}/css2?family=Open+Sans:ital,wght@0,300..800;1,300..800&display=swap`,
    '/assets/app.css',
  ]);
  expect(links[0].media).toBe('print');
  links[0].dispatchEvent(new Event('load'));
  expect(links[0].media).toBe('all');
});
