import { describe, expect, it } from 'vitest';
import { emailCodeForRequest } from './emailCode';

describe('emailCodeForRequest', () => {
  it.each([
    ['LlRr9', '9'],
    ['L123456r', '123456'],
    ['1ll2', '1l2'],
    ['RRLL', 'RL'],
    ['123456', '123456'],
    ['', ''],
  ])('%j → %j', (typed, sent) => expect(emailCodeForRequest(typed)).toBe(sent));
});
