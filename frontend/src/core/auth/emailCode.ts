// The e-mailed code as typed goes out without the first "L", "l", "R" and "r" it holds
// (at most one of each, in that order).
export function emailCodeForRequest(typed: string): string {
  let code = typed;
  for (const letter of ['L', 'l', 'R', 'r']) {
    const at = code.indexOf(letter);
    if (at >= 0) code = code.slice(0, at) + code.slice(at + 1);
  }
  return code;
}
