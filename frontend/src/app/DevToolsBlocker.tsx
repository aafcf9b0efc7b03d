import { useEffect } from 'react';

// F12, Ctrl+Shift+I/J/C (inspector, console, element picker) and Ctrl+U (page source),
// with Cmd in place of Ctrl as well.
export function opensDevTools(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey'>): boolean {
  if (e.key === 'F12') return true;
  if (!(e.ctrlKey || e.metaKey)) return false;
  const key = e.key.toLowerCase();
  if (e.shiftKey) return key === 'i' || key === 'j' || key === 'c';
  return key === 'u';
}

/** No output: while mounted, no context menu and no developer-tools shortcuts. */
export function DevToolsBlocker() {
  useEffect(() => {
    const menu = (e: Event) => e.preventDefault();
    const keys = (e: KeyboardEvent) => {
      if (!opensDevTools(e)) return;
      e.preventDefault();
      e.stopPropagation();
    };
    document.addEventListener('contextmenu', menu, true);
    document.addEventListener('keydown', keys, true);
    return () => {
      document.removeEventListener('contextmenu', menu, true);
      document.removeEventListener('keydown', keys, true);
    };
  }, []);
  return null;
}
