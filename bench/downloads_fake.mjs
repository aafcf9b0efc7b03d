// The fake service on free ports for the download bench; prints the media host's address.
import { start } from '../testing/fake-service/main.mjs';

const svc = await start({ ephemeral: true });
console.log(svc.urls.media);
const stop = () => svc.close().then(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
