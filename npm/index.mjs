// shopen for Node.js, as an ES module: the CommonJS entry's own functions,
// so that a ShopenError is the same class from either.
import shopen from './index.js';

export const open = shopen.open;
export const ShopenError = shopen.ShopenError;
export const executablePath = shopen.executablePath;
export const platformPackage = shopen.platformPackage;
export default shopen.open;
