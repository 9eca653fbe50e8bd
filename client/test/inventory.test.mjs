// Inventories and others in the browser: a chest's form and moving an item
// into it, crafting planks in the inventory's grid, and another player (a
// bot) seen moving.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, runBot, loggedIn, say, withPage, sleep } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await startBrowser(); });
after(async () => { await browser?.close(); await server?.stop(); });

const main = (page) => page.evaluate(() => (window.tolvane.inventory && window.tolvane.inventory.main) || []);
const waitInventory = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 10000 });

// Drags a stack from one slot of the open form to another, as a player does.
async function drag(page, from, to) {
  await page.locator(from).hover();
  await page.mouse.down();
  await page.locator(to).hover();
  await page.mouse.up();
}

test('a chest opens its form and takes an item dragged into it', async () => {
  await withPage(browser, 'chest', async (page) => {
    await loggedIn(page, server, 'keeper');
    await say(page, '/giveme default:chest');
    await say(page, '/giveme default:dirt 10');
    await waitInventory(page, () => (window.tolvane.inventory?.main || [])[1]?.startsWith('default:dirt'));
    await page.keyboard.press('1');
    await page.evaluate(() => { window.tolvane.game.pitch = 0.9; });
    await sleep(300);
    const at = await page.evaluate(() => window.tolvane.pointed.above);
    await page.mouse.click(400, 300, { button: 'right' });
    await page.waitForFunction((p) => window.tolvane.game.world.nodeAt(...p).name === 'default:chest', at, { timeout: 10000 });
    await sleep(300);
    await page.mouse.click(400, 300, { button: 'right' });
    await page.waitForFunction(() => window.tolvane.form && window.tolvane.form.startsWith('nodemeta:'), null, { timeout: 10000 });
    assert.equal(await page.evaluate(() => window.tolvane.form), `nodemeta:${at.join(',')}`);
    await drag(page, '[data-loc=current_player][data-list=main] [data-index="1"]', '[data-loc^=nodemeta][data-list=main] [data-index="0"]');
    await waitInventory(page, () => !(window.tolvane.inventory.main[1] || ''));
    const errors = await page.evaluate(() => window.tolvane.errors.filter((e) => e.about === 'inv_move'));
    assert.deepEqual(errors, []);
    // The chest's slot shows the dirt.
    assert.equal(await page.locator('[data-loc^=nodemeta][data-list=main] [data-index="0"]').getAttribute('data-item'), 'default:dirt');
  });
});

test('crafting planks from a tree in the inventory screen', async () => {
  await withPage(browser, 'craft', async (page) => {
    await loggedIn(page, server, 'crafter');
    await say(page, '/giveme default:tree 2');
    await waitInventory(page, () => (window.tolvane.inventory?.main || [])[0]?.startsWith('default:tree'));
    await page.keyboard.press('i');
    await page.waitForSelector('[data-list=craft]');
    await drag(page, '[data-list=main] [data-index="0"]', '[data-list=craft] [data-index="0"]');
    await waitInventory(page, () => (window.tolvane.inventory.craftpreview || [])[0]?.startsWith('default:wood'));
    await drag(page, '[data-list=craftpreview] [data-index="0"]', '[data-list=main] [data-index="5"]');
    await waitInventory(page, () => (window.tolvane.inventory.main[5] || '').startsWith('default:wood'));
    const slots = await main(page);
    assert.match(slots[5], /^default:wood 4$/);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#overlay'), false);
  });
});

test('another player moving is seen moving', async () => {
  await withPage(browser, 'bot-moves', async (page) => {
    await loggedIn(page, server, 'onlooker');
    const bot = runBot(server, 'wanderer', 'wait 1\nmove 3 -0.5 3\nwait 1\nmove -3 -0.5 5\nwait 1.5\n');
    await page.waitForFunction(() => (window.tolvane.objects || []).some((o) => o.name === 'wanderer'), null, { timeout: 10000 });
    const first = await page.evaluate(() => window.tolvane.objects.find((o) => o.name === 'wanderer').pos);
    await page.waitForFunction((f) => {
      const o = window.tolvane.objects.find((x) => x.name === 'wanderer');
      return o && Math.hypot(o.pos[0] - f[0], o.pos[2] - f[2]) > 3;
    }, first, { timeout: 15000 });
    // The figure drawn follows: its mesh is near the last position sent.
    await sleep(500);
    const { drawn, sent } = await page.evaluate(() => {
      const o = [...window.tolvane.game.objects.all.values()].find((x) => x.name === 'wanderer');
      return { drawn: o.wrap.position.toArray(), sent: o.target };
    });
    assert.ok(Math.hypot(drawn[0] - sent[0], drawn[2] - sent[2]) < 0.5, `drawn at ${drawn}, sent ${sent}`);
    await bot;
  });
});

test('the live map shows the world and a player where they are', async () => {
  await withPage(browser, 'map', async (page) => {
    await loggedIn(page, server, 'mapped');
    const map = await browser.newPage({ viewport: { width: 800, height: 600 } });
    try {
      await map.goto(`${server.url}map`);
      await map.waitForFunction(() => (window.mapPlayers || []).some((p) => p.name === 'mapped'), null, { timeout: 10000 });
      await map.waitForFunction(() => [...document.querySelectorAll('#layer img')].some((i) => i.complete && i.naturalWidth === 256), null, { timeout: 20000 });
      // The tile under the player is stone from above.
      const centre = await map.evaluate(() => {
        const img = [...document.querySelectorAll('#layer img')].find((i) => i.src.includes('x=0&z=0'));
        const c = document.createElement('canvas');
        c.width = c.height = 256;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        return [...g.getImageData(10, 245, 1, 1).data.slice(0, 3)];
      });
      assert.deepEqual(centre, [0x8a, 0x8a, 0x8a]);
      // The player walks; the map's dot follows.
      await page.keyboard.down('w');
      await sleep(1500);
      await page.keyboard.up('w');
      const pos = await page.evaluate(() => window.tolvane.pos);
      await map.waitForFunction((p) => {
        const me = (window.mapPlayers || []).find((x) => x.name === 'mapped');
        return me && Math.hypot(me.pos[0] - p[0], me.pos[2] - p[2]) < 0.5;
      }, pos, { timeout: 5000 });
    } finally {
      await map.close();
    }
  });
});

test('pointing at another player and clicking punches them', async () => {
  await withPage(browser, 'punch', async (page) => {
    await loggedIn(page, server, 'boxer');
    await say(page, '/giveme default:sword_diamond');
    await page.waitForFunction(() => (window.tolvane.inventory?.main || [])[0]?.startsWith('default:sword'), null, { timeout: 5000 });
    await page.keyboard.press('1');
    const bot = runBot(server, 'target', 'move 0 -0.5 0.8\nmove 0 -0.5 1.6\nwait 5\n');
    await page.waitForFunction(() => (window.tolvane.objects || []).some((o) => o.name === 'target' && o.pos[2] > 1.5), null, { timeout: 10000 });
    await page.evaluate(() => { const g = window.tolvane.game; g.yaw = 0; g.pitch = 0.3; });
    await page.waitForFunction(() => window.tolvane.pointedObject !== null, null, { timeout: 5000 });
    await page.mouse.click(400, 300);
    await sleep(500);
    const msgs = await bot;
    assert.equal(await page.evaluate(() => window.tolvane.punched), 1);
    assert.deepEqual(await page.evaluate(() => window.tolvane.errors.filter((e) => e.about === 'punch_object')), []);
    // The server took the punch: a wrong id or one out of reach is refused
    // ("No such object", "Out of reach").
    assert.ok(msgs.some((m) => m.t === 'login_ok'));
  });
});
