// The browser client against a real server: logging in, seeing the ground,
// walking, digging, placing and chatting, each checked from the server's
// side (through a bot) where the server's word is what counts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { World } from '../src/world.js';
import { startServer, startBrowser, runBot, logIn, loggedIn, say, withPage, sleep } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await startBrowser(); });
after(async () => { await browser?.close(); await server?.stop(); });

test('logging in: a new name makes the account, a wrong password is refused with its reason', async () => {
  await withPage(browser, 'login', async (page) => {
    await loggedIn(page, server, 'alice', 'right');
    assert.equal(await page.evaluate(() => window.tolvane.name), 'alice');
    assert.equal(await page.isVisible('#login'), false);
  });
  await withPage(browser, 'login-wrong-password', async (page) => {
    await logIn(page, server, 'alice', 'wrong');
    await page.waitForFunction(() => document.getElementById('login-error').textContent.length > 0, null, { timeout: 15000 });
    const reason = await page.textContent('#login-error');
    assert.match(reason, /password/i);
    assert.equal(await page.isVisible('#login'), true);
  });
  // A wrong password slows the next log-in from this address for a second.
  await sleep(2500);
});

// The centre of the view, looking down at the ground, has the ground's
// texture colours (the world's floor is stone), not the sky's clear colour.
test('the canvas shows the ground drawn from the blocks', async () => {
  await withPage(browser, 'ground', async (page) => {
    await loggedIn(page, server, 'viewer');
    await page.evaluate(() => { window.tolvane.game.pitch = 1.2; });
    await sleep(1500);
    const shot = await page.locator('#view').screenshot();
    const { centre, clear } = await page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const px = g.getImageData(Math.floor(img.width / 2) + 7, Math.floor(img.height / 2) + 40, 1, 1).data;
      return { centre: [px[0], px[1], px[2]], clear: window.tolvane.sky };
    }, shot.toString('base64'));
    const clearRgb = [0, 2, 4].map((i) => parseInt(clear.slice(i, i + 2), 16));
    assert.ok(centre.some((v, i) => Math.abs(v - clearRgb[i]) > 20), `centre ${centre} is the clear colour ${clearRgb}`);
    // Stone: grey, the channels close to each other and neither black nor white.
    const spread = Math.max(...centre) - Math.min(...centre);
    assert.ok(spread < 30 && centre[0] > 30 && centre[0] < 230, `centre ${centre} is not the ground's grey`);
  });
});

test('walking moves the player on the server', async () => {
  await withPage(browser, 'walk', async (page) => {
    await loggedIn(page, server, 'walker');
    await sleep(500);
    const start = await page.evaluate(() => window.tolvane.pos);
    const watching = runBot(server, 'watcher', 'wait 4\n');
    await sleep(1200);
    await page.keyboard.down('w');
    await sleep(1500);
    await page.keyboard.up('w');
    const msgs = await watching;
    const end = await page.evaluate(() => window.tolvane.pos);
    assert.ok(Math.hypot(end[0] - start[0], end[2] - start[2]) > 2, `the client moved from ${start} to ${end}`);
    assert.equal(await page.evaluate(() => window.tolvane.corrections || 0), 0, 'the server refused a move');
    const added = msgs.find((m) => m.t === 'object_add' && m.name === 'walker');
    assert.ok(added, 'the bot sees the walker');
    const moves = msgs.filter((m) => m.t === 'object_moves').flatMap((m) => m.moves).filter((mv) => mv.id === added.id);
    assert.ok(moves.length > 0, 'the bot saw the walker move');
    const last = moves[moves.length - 1].pos;
    assert.ok(Math.hypot(last[0] - end[0], last[2] - end[2]) < 1, `the server has the walker at ${last}, the client at ${end}`);
  });
});

// The player's own health gauge rides on it, just above the eye: the dig
// must pass through it (objects not drawn are not pointed at).
test('digging a node removes it on the server, placing builds one, both seen by a bot',
  async () => {
  await withPage(browser, 'dig-place', async (page) => {
    await loggedIn(page, server, 'digger');
    await say(page, '/giveme default:pick_diamond');
    await page.waitForFunction(() => (window.tolvane.inventory?.main || [])[0].startsWith('default:pick_diamond'), null, { timeout: 5000 });
    await page.evaluate(() => { window.tolvane.game.pitch = 1.0; });
    await sleep(500);
    const target = await page.evaluate(() => window.tolvane.pointed && window.tolvane.pointed.under);
    assert.ok(target, 'the player points at a node');
    const watching = runBot(server, 'observer', 'wait 9\n');
    await sleep(1000);
    const box = await page.locator('#view').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.waitForFunction((t) => {
      const g = window.tolvane.game;
      return g.world.nodeAt(...t).name === 'air';
    }, target, { timeout: 15000 }).catch(async (e) => {
      // The server's refusals say why a dig did not happen.
      const refused = await page.evaluate(() => JSON.stringify(window.tolvane.errors.slice(-5)));
      throw new Error(`${e.message}; refusals: ${refused}`);
    });
    await page.mouse.up();
    // The dig was timed by the pick's own figures: the server never found it early.
    assert.deepEqual(await page.evaluate(() => window.tolvane.errors.filter((e) => e.about === 'dig')), []);
    assert.ok(await page.evaluate(() => window.tolvane.digTime) < 1, 'a diamond pick digs stone in under a second');
    await sleep(300);
    await page.waitForFunction(() => (window.tolvane.inventory?.main || []).some((s) => s && !s.startsWith('default:pick')), null, { timeout: 5000 });
    await page.keyboard.press('2');
    // Build the dug node back: pointing at the one below it, its top face.
    await page.evaluate(() => { window.tolvane.game.pitch = 1.0; });
    await sleep(300);
    const placeAt = await page.evaluate(() => window.tolvane.pointed && window.tolvane.pointed.above);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: 'right' });
    const msgs = await watching;
    // The bot's view: the node as the blocks and node messages it got say, in order.
    const seen = (pos) => {
      const world = new World();
      const names = [];
      for (const m of msgs) {
        if (m.t === 'block') world.addBlock(m);
        else if (m.t === 'node') world.setNode(m.pos, m.name, m.param1, m.param2);
        else continue;
        const n = world.nodeAt(...pos);
        if (n && names[names.length - 1] !== n.name) names.push(n.name);
      }
      return names;
    };
    assert.ok(seen(target).includes('air'), `the bot saw ${target} as ${seen(target)}`);
    const built = seen(placeAt);
    assert.ok(built.length && built[built.length - 1] !== 'air', `the bot saw ${placeAt} as ${built}`);
  });
});

test('chat goes both ways between the browser and a bot', async () => {
  await withPage(browser, 'chat', async (page) => {
    await loggedIn(page, server, 'talker');
    const bot = runBot(server, 'chatbot', 'wait 1\nsay hello from the bot\nwait 3\n');
    await page.waitForFunction(() => window.tolvane.chat.some((l) => l.includes('hello from the bot')), null, { timeout: 15000 });
    await say(page, 'hello from the browser');
    const msgs = await bot;
    assert.ok(msgs.some((m) => m.t === 'chat' && m.text.includes('hello from the browser')), 'the bot got the line');
    assert.ok(await page.isVisible('text=hello from the bot'));
  });
});
