/// <reference types="vite/client" />
declare const __MORVALE_SETTINGS__: import('./core/deployment').Settings;
declare const __MORVALE_VERSION__: string;
