import { useEffect, useState } from 'react';
import { getVersion, osType } from '../core/bridge';

/** The shell's version ("error" when it cannot be asked) and the operating-system type. */
export function AppVersion() {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion(String(v)),
      () => live && setVersion('error'),
    );
    return () => {
      live = false;
    };
  }, []);
  return <>{`${version} (${osType()})`}</>;
}
