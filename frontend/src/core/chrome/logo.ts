// The product mark: a five-pointed star trailed by four motion strokes.
const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="216" height="133" viewBox="0 0 216 133">
<path fill="#FF4A6A" d="M160 10l12.9 30.2 32.7 2.9-24.8 21.5 7.4 32-28.2-16.9-28.2 16.9 7.4-32-24.8-21.5 32.7-2.9z"/>
<g fill="none" stroke="#FF4A6A" stroke-width="5" stroke-linecap="round" stroke-linejoin="round">
<path d="M104 40H42"/><path d="M98 62H12"/><path d="M102 84H34"/><path d="M118 106c-20 12-52 17-78 12"/>
</g></svg>`;

export const logoImage = `data:image/svg+xml,${encodeURIComponent(svg)}`;
