// Runs the Khronos glTF validator on each file named and prints its report
// as JSON, one line per file. Exit 0 when every file has no error and no
// warning, 1 otherwise, 2 when a file cannot be read.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

let status = 0;
for (const path of process.argv.slice(2)) {
  let data;
  try {
    data = new Uint8Array(readFileSync(path));
  } catch (e) {
    console.error(`${path}: ${e.message}`);
    status = 2;
    continue;
  }
  const report = await validator.validateBytes(data, { uri: path, maxIssues: 100 });
  const issues = report.issues;
  const bad = issues.messages.filter((m) => m.severity <= 1);
  console.log(JSON.stringify({ file: path, errors: issues.numErrors, warnings: issues.numWarnings, messages: bad }));
  if (issues.numErrors || issues.numWarnings) status = Math.max(status, 1);
}
process.exit(status);
