// 20 clients speaking the browser's protocol (the bot, which sends what the
// browser client sends: moves ten times a second while walking) walk around
// on a server at its default view range; /metrics gives the bytes sent per
// client per second and the step's cost. Run with TOLVANE_BIN_DIR naming the
// release build's bin/ (docs/performance.md).
import { startServer, runBot, sleep } from '../test/harness.mjs';

const clients = Number(process.env.CLIENTS || 20), seconds = Number(process.env.SECONDS || 30);
const server = await startServer('time_speed = 0\n');
const metrics = async () => {
  const text = await (await fetch(`${server.url}metrics`)).text();
  const get = (name) => Number((text.match(new RegExp(`^${name} (\\S+)$`, 'm')) || [])[1] || 0);
  return { bytes: get('tolvane_bytes_sent_total'), steps: get('tolvane_step_seconds_count'), stepSum: get('tolvane_step_seconds_sum'),
    slow: get('tolvane_step_seconds_count') - get('tolvane_step_seconds_bucket\\{le="0.025"\\}'), waiting: get('tolvane_emerge_queue_blocks') };
};
try {
  // Each walks out from the spawn point at 4 nodes a second, then round a
  // circle of its own radius (4 to 23 nodes), sending a move every 0.1 s.
  const bots = [];
  for (let i = 0; i < clients; i++) {
    const r = 4 + i, lines = [];
    for (let d = 0.4; d < r; d += 0.4) lines.push(`move ${d.toFixed(2)} -0.5 0`, 'wait 0.1');
    for (let a = 0, n = 0; n < (seconds + 20) * 10; n++, a += 0.4 / r)
      lines.push(`move ${(r * Math.cos(a)).toFixed(2)} -0.5 ${(r * Math.sin(a)).toFixed(2)}`, 'wait 0.1');
    bots.push(runBot(server, `walker${i}`, lines.join('\n') + '\n').catch(() => []));
  }
  await sleep(10000);   // logged in, first blocks around them sent
  const a = await metrics();
  const t0 = Date.now();
  await sleep(seconds * 1000);
  const b = await metrics();
  const dt = (Date.now() - t0) / 1000;
  console.log(JSON.stringify({
    clients, seconds: +dt.toFixed(1),
    bytes_per_client_per_second: Math.round((b.bytes - a.bytes) / clients / dt),
    mean_step_ms: +(((b.stepSum - a.stepSum) / (b.steps - a.steps)) * 1000).toFixed(2),
    steps_over_25ms: b.slow - a.slow, blocks_waiting_at_end: b.waiting,
  }));
} finally {
  await server.stop();
}
