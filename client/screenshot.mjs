// Takes the README's picture (docs/client-screenshot.png): a bot builds a
// little scene on a fresh world and stands in it, and the browser client
// looks at it. Run with `node screenshot.mjs` after `make client` and a build.
import path from 'node:path';
import { startServer, startBrowser, runBot, loggedIn, say, sleep } from './test/harness.mjs';

const out = process.argv[2] || path.join(path.dirname(new URL(import.meta.url).pathname), '../docs/client-screenshot.png');
const server = await startServer('time_speed = 0\n');
const browser = await startBrowser();
try {
  const lines = ['say /giveme default:wood 99', 'say /giveme default:cobble 99', 'say /giveme default:glass 99', 'say /giveme default:tree 99', 'wait 0.5'];
  const put = (slot, x, y, z) => lines.push(`wield ${slot}`, `place ${x} ${y - 1} ${z} ${x} ${y} ${z}`);
  for (let x = -4; x <= 4; x++) for (let y = 0; y < 3; y++) put(x % 3 === 0 ? 1 : y === 1 && x % 3 ? 2 : 0, x, y, 6);
  for (let y = 0; y < 4; y++) put(3, 6, y, 3);
  for (let y = 0; y < 2; y++) put(1, -6, y, 4);
  lines.push('move 1.5 -0.5 3', 'wait 30');
  const bot = runBot(server, 'Sentinel', lines.join('\n') + '\n');
  await sleep(4000);
  const page = await browser.newPage({ viewport: { width: 960, height: 540 } });
  await loggedIn(page, server, 'Visitor');
  await say(page, '/giveme default:pick_diamond');
  await say(page, '/giveme default:torch 20');
  await say(page, 'Hello, Sentinel!');
  await page.evaluate(() => { const g = window.tolvane.game; g.pitch = 0.12; g.yaw = 0.15; });
  await sleep(3000);
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
  await bot.catch(() => {});
} finally {
  await browser.close();
  await server.stop();
}
