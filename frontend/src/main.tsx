import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

function Placeholder() {
  return <div style={{ color: '#fff', background: '#0d0d0d', height: '100vh', display: 'flex', alignItems: 'center', justifyContent: 'center', fontFamily: 'Open Sans, serif' }}>morvale</div>;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
