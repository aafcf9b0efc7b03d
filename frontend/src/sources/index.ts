export * from './sources';
export * from './availability';
