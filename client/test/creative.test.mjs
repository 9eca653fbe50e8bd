// In creative mode the game sets the player's inventory form (the creative
// inventory, its items in a detached inventory): the browser shows that
// form as the inventory screen and takes items out of it. Shaped nodes are
// outlined and drawn by the boxes their definitions send.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, loggedIn, say, withPage, sleep } from './harness.mjs';

let server, browser;
before(async () => { server = await startServer('creative_mode = true\ndefault_privs_creative = interact, shout, give\n'); browser = await startBrowser(); });
after(async () => { await browser?.close(); await server?.stop(); });

// Presses on one slot and lets go over another, by their places on the page.
async function drag(page, from, to) {
  // The form is drawn again when its inventories arrive, so a slot found a
  // moment ago may be gone: look again until it stands.
  const centre = async (sel) => {
    for (let tries = 0; ; tries++) {
      const slot = page.locator(sel);
      await slot.waitFor({ state: 'visible', timeout: 10000 });
      const b = await slot.boundingBox();
      if (b) return [b.x + b.width / 2, b.y + b.height / 2];
      if (tries === 20) throw new Error(`${sel} never stood still`);
      await sleep(100);
    }
  };
  const [a, b] = [await centre(from), await centre(to)];
  await page.mouse.move(...a);
  await page.mouse.down();
  await page.mouse.move(...b, { steps: 4 });
  await page.mouse.up();
}

test('the inventory screen is the creative inventory form, and an item dragged out of it arrives', async () => {
  await withPage(browser, 'creative-inventory', async (page) => {
    await loggedIn(page, server, 'builder');
    await page.keyboard.press('i');
    await page.waitForSelector('[data-loc="detached:creative"][data-list=main] [data-item]', { timeout: 10000 });
    await sleep(300);   // the form's other inventories may still be on their way
    assert.equal(await page.evaluate(() => window.tolvane.inventoryScreen), 'inventory_form');
    // The form's own elements: the trash and the page buttons.
    assert.ok(await page.isVisible('[data-loc="detached:creative_trash"]'));
    assert.ok(await page.isVisible('button[name=creative_next]'));
    const item = await page.locator('[data-loc="detached:creative"][data-list=main] [data-index="0"]').getAttribute('data-item');
    await drag(page, '[data-loc="detached:creative"][data-list=main] [data-index="0"]', '[data-loc=current_player][data-list=main] [data-index="2"]');
    await page.waitForFunction((name) => (window.tolvane.inventory.main[2] || '').startsWith(name), item, { timeout: 10000 }).catch(async (e) => {
      throw new Error(`${e.message}; moves sent ${await page.evaluate(() => window.tolvane.moves)}, refusals ${await page.evaluate(() => JSON.stringify(window.tolvane.errors))}`);
    });
    assert.deepEqual(await page.evaluate(() => window.tolvane.errors.filter((e) => e.about === 'inv_move')), []);
    await page.keyboard.press('Escape');
  });
});

test('shaped nodes: the outline is the node\'s selection box, turned by its param2', async () => {
  await withPage(browser, 'shapes', async (page) => {
    await loggedIn(page, server, 'mason');
    const cases = [
      // node, expected outline size, where its middle sits above the node's centre
      ['stairs:slab_stone', [1, 0.5, 1], -0.25],
      ['stairs:stair_stone', [1, 1, 1], 0],
      ['default:stone', [1, 1, 1], 0],
    ];
    for (const [node, size, lift] of cases) {
      await say(page, `/giveme ${node}`);
      await page.waitForFunction((n) => (window.tolvane.inventory?.main || []).some((s) => s.startsWith(n)), node, { timeout: 5000 });
      const slot = await page.evaluate((n) => window.tolvane.inventory.main.findIndex((s) => s.startsWith(n)), node);
      await page.keyboard.press(String(slot + 1));
      await page.evaluate(() => { const g = window.tolvane.game; g.yaw = 0; g.pitch = 0.9; });
      await sleep(300);
      const at = await page.evaluate(() => window.tolvane.pointed.above);
      await page.mouse.click(400, 300, { button: 'right' });
      await page.waitForFunction(([p, n]) => window.tolvane.game.world.nodeAt(...p).name === n, [at, node], { timeout: 10000 });
      await sleep(300);
      const sel = await page.evaluate(() => window.tolvane.selection);
      const pointed = await page.evaluate(() => window.tolvane.pointed.under);
      assert.deepEqual(pointed, at, `${node}: the new node is pointed at`);
      assert.deepEqual(sel.size.map((v) => +v.toFixed(3)), size, `${node}: outline ${sel.size}`);
      assert.ok(Math.abs(sel.at[1] - (at[1] + lift)) < 1e-6, `${node}: outline at ${sel.at}`);
      // Dig it again (creative digs at once) for the next case.
      await page.mouse.down();
      await page.waitForFunction((p) => window.tolvane.game.world.nodeAt(...p).name === 'air', at, { timeout: 10000 });
      await page.mouse.up();
      await sleep(300);
    }
  });
});
