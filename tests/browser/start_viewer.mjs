// Starts `panelhost view ARGS --port 0` and waits for the address it
// prints. Resolves to { viewer, url }.
import { spawn } from 'node:child_process';

export async function startViewer(panelhost, args, env = process.env) {
  const viewer = spawn(panelhost, ['view', ...args, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'], env });
  const url = await new Promise((resolve, reject) => {
    let seen = '';
    viewer.stdout.on('data', chunk => {
      seen += chunk;
      const match = /open (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
      if (match) resolve(match[1]);
    });
    viewer.on('exit', code => reject(new Error(`panelhost view ended with ${code}`)));
    setTimeout(() => reject(new Error('panelhost view did not start')), 15000);
  });
  return { viewer, url };
}
