// The sign-in page in the real application against the stand-in service: its steps and
// texts, its own checks (which send nothing), the code field's filter on real pastes, a
// refused sign-in, a successful one held at the gate while the page is looked at, and the
// links handed to the browser.

import assert from 'node:assert/strict';

import { APP, appTest, waitFor } from './lib/app.mjs';
import { appPid, pressKeys } from './lib/desktop_session.mjs';
import { standInService } from './lib/stand_in_service.mjs';

const LOGIN = 'lumivane://localhost/login.html';
const WELCOME = 'lumivane://localhost/welcome.html';

const standIn = standInService();
const launch = () => ({ binary: APP, env: standIn.env() });

// What each step shows and says, and where the keyboard focus goes.
const VIEWS = {
  'request-code': {
    subtitle: "We'll email you a 6-digit code. No password needed.",
    submit: 'Email me a code',
    toggle: 'Sign in with a password',
    parts: ['email-field'],
    links: ["Don't have an account? Sign up"],
  },
  'enter-code': {
    subtitle: 'Enter the code we just sent you.',
    submit: 'Sign in',
    toggle: 'Sign in with a password',
    parts: ['code-recipient', 'code-field'],
    links: ["Don't have an account? Sign up"],
  },
  password: {
    subtitle: 'Enter your email and password.',
    submit: 'Sign in',
    toggle: 'Email me a code instead',
    parts: ['email-field', 'password-field'],
    links: ['Forgot password?', '·', "Don't have an account? Sign up"],
  },
};

// The controls that a running command disables together.
const CONTROLS = ['submit', 'email', 'code', 'password', 'toggle-mode', 'change-email'];

// The page as the user sees it: what is displayed (not merely what lacks the hidden
// attribute), the texts, the focus and the messages.
const view = (app) => app.execute(() => {
  const displayed = (element) => element.getClientRects().length > 0;
  const byId = (id) => document.getElementById(id);
  const message = (id) => (displayed(byId(id)) ? byId(id).textContent : null);
  return {
    subtitle: byId('subtitle').textContent,
    submit: document.querySelector('#submit .label').textContent,
    toggle: byId('toggle-mode').textContent,
    parts: ['email-field', 'code-recipient', 'code-field', 'password-field'].filter((id) => displayed(byId(id))),
    links: Array.from(document.querySelector('.links').children).filter(displayed).map((element) => element.textContent),
    focus: document.activeElement ? document.activeElement.id : null,
    error: message('error'),
    notice: message('notice'),
    recipient: byId('code-email').textContent,
    values: { email: byId('email').value, code: byId('code').value, password: byId('password').value },
  };
});

const stepOf = (seen) => Object.keys(VIEWS).find((step) => VIEWS[step].parts.join() === seen.parts.join());

// The submit button's busy look and the controls that are disabled.
const busy = (app) => app.execute((controls) => {
  const submit = document.getElementById('submit');
  const spinner = getComputedStyle(submit.querySelector('.spinner'));
  return {
    loading: submit.classList.contains('loading'),
    disabled: controls.filter((id) => document.getElementById(id).disabled),
    spinner: spinner.display === 'none' ? null : `${spinner.animationName} ${spinner.animationDuration} ${spinner.animationIterationCount}`,
    label: getComputedStyle(submit.querySelector('.label')).visibility,
  };
}, CONTROLS);

const IDLE = { loading: false, disabled: [], spinner: null, label: 'visible' };

async function click(app, selector) {
  await app.session.click(await app.session.findElement(selector));
}

async function fill(app, values) {
  await app.execute((values) => {
    for (const [id, value] of Object.entries(values)) document.getElementById(id).value = value;
    return true;
  }, values);
}

async function ready(app) {
  await app.waitForUrl(LOGIN);
  await waitFor('the sign-in page', async () => stepOf(await view(app)) === 'request-code');
}

// Waits until the page shows `step`, and answers what it shows.
async function shows(app, step, what = `the ${step} step`) {
  return waitFor(what, async () => {
    const seen = await view(app);
    return stepOf(seen) === step ? seen : null;
  });
}

// Moves between the request-code and password steps with the toggle.
async function toggleTo(app, step) {
  if (stepOf(await view(app)) !== step) await click(app, '#toggle-mode');
  return shows(app, step);
}

// Submits and waits until an error or a notice appears.
async function submitForMessage(app) {
  await click(app, '#submit');
  return waitFor('a message on the page', async () => {
    const seen = await view(app);
    return seen.error !== null || seen.notice !== null ? seen : null;
  });
}

// Asks for a code with the address typed as given, and waits for the code step.
async function requestCode(app, typed) {
  await toggleTo(app, 'request-code');
  await fill(app, { email: typed });
  await click(app, '#submit');
  return shows(app, 'enter-code');
}

// The stand-in answers the next code request itself, so that no code is e-mailed and the
// address's hourly allowance is left to the cases that need a real code.
const scriptCodeSent = () => standIn.scriptReply({ path: '/login/send-code', method: 'POST', json: { message: 'sent' } });

const stepTexts = (seen) => ({ subtitle: seen.subtitle, submit: seen.submit, toggle: seen.toggle, parts: seen.parts, links: seen.links });

appTest('the page\'s own checks stop an incomplete form, and only complete ones reach the service', { launch }, async (app) => {
  const email = standIn.account.email;
  await ready(app);
  await standIn.clearRequests();

  const CHECKS = [
    { step: 'request-code', values: { email: '   ' }, error: 'Please enter your email address.' },
    { step: 'password', values: { email: '', password: 'secret' }, error: 'Please enter your email address.' },
    { step: 'password', values: { email, password: '' }, error: 'Please enter your password.' },
  ];
  for (const check of CHECKS) {
    await toggleTo(app, check.step);
    await fill(app, check.values);
    const seen = await submitForMessage(app);
    assert.deepEqual({ step: stepOf(seen), error: seen.error, notice: seen.notice },
      { step: check.step, error: check.error, notice: null }, JSON.stringify(check));
    assert.deepEqual(await busy(app), IDLE);
  }

  // The address goes out trimmed; the code step names it and takes the focus.
  const codeStep = await requestCode(app, `  ${email}  `);
  assert.equal(codeStep.recipient, email);
  assert.equal(codeStep.focus, 'code');
  assert.equal(await waitFor('the notice', async () => (await view(app)).notice), `Code sent to ${email}. It expires in an hour.`);
  const code = await standIn.lastCode();

  await fill(app, { code: '12345' });
  const short = await submitForMessage(app);
  assert.deepEqual([stepOf(short), short.error, short.notice], ['enter-code', 'Enter the 6-digit code from your email.', null]);

  // A wrong code goes out, with the address of the recipient line, and stays for correction.
  const wrong = code.replace(/\d/g, (digit) => String((Number(digit) + 1) % 10));
  await fill(app, { code: wrong });
  const refused = await submitForMessage(app);
  assert.equal(refused.error, 'The provided code is invalid or has expired.');
  assert.equal(refused.values.code, wrong);
  assert.equal(stepOf(refused), 'enter-code');
  assert.deepEqual(await busy(app), IDLE);

  // The service saw the two complete forms and nothing of the four rejected ones.
  // (The page of the service first gives the client its anti-forgery token.)
  const received = await standIn.requests();
  assert.deepEqual(received.map((request) => request.line), ['GET /en', 'POST /login/send-code', 'POST /login/verify-code']);
  assert.deepEqual(received.slice(1).map((request) => JSON.parse(request.body)), [{ email }, { code: wrong, email }]);
});

appTest('the code field keeps the first six digits of whatever is pasted or typed', { launch }, async (app) => {
  const pid = await appPid(app, APP);
  await ready(app);
  await scriptCodeSent();
  await requestCode(app, standIn.account.email);

  // Real pastes: the text goes through the clipboard by the window's Copy and Paste.
  const PASTES = [
    { before: '', pasted: '12-34 56', after: '123456' },
    { before: '', pasted: '1234567890', after: '123456' },
    { before: '', pasted: 'code: 9a8b 7c', after: '987' },
    { before: '12', pasted: '3 4-5', after: '12345' },
    { before: '1234', pasted: '567890', after: '123456' },
  ];
  for (const paste of PASTES) {
    await app.execute((text) => {
      const source = document.createElement('textarea');
      source.id = 'clipboard-source';
      source.value = text;
      document.body.append(source);
      source.focus();
      source.select();
      return true;
    }, paste.pasted);
    await pressKeys(app, pid, 'ctrl+c');
    await app.execute((before) => {
      document.getElementById('clipboard-source').remove();
      const code = document.getElementById('code');
      code.value = before;
      code.focus();
      code.setSelectionRange(before.length, before.length);
      return true;
    }, paste.before);
    await pressKeys(app, pid, 'ctrl+v');
    const value = await waitFor(`the paste of "${paste.pasted}"`, async () => {
      const current = (await view(app)).values.code;
      return current !== paste.before ? current : null;
    });
    assert.equal(value, paste.after, JSON.stringify(paste));
  }

  // Typed keys: every input event drops what is not a digit.
  await fill(app, { code: '' });
  await app.session.sendKeys(await app.session.findElement('#code'), 'a1b2-c3 d4e5f6g7');
  assert.equal((await view(app)).values.code, '123456');
});

appTest('a refused sign-in or code request gives the form back with the service\'s message and the fields as typed', { launch }, async (app) => {
  const email = standIn.account.email;
  await ready(app);
  const REFUSALS = [
    // The password is sent exactly as typed, blanks and all. (The engine itself strips the
    // blanks around an e-mail input's value.)
    { step: 'password', values: { email, password: ' not the password ' },
      request: 'POST /login', body: { email, password: ' not the password ' }, error: 'These credentials do not match our records.' },
    // The page leaves the address's form to the service.
    { step: 'request-code', values: { email: 'not-an-address' },
      request: 'POST /login/send-code', body: { email: 'not-an-address' }, error: 'The email field must be a valid email address.' },
  ];
  for (const refusal of REFUSALS) {
    await toggleTo(app, refusal.step);
    await fill(app, { code: '', password: '', ...refusal.values });
    await standIn.clearRequests();
    const seen = await submitForMessage(app);
    assert.deepEqual({ step: stepOf(seen), error: seen.error, notice: seen.notice },
      { step: refusal.step, error: refusal.error, notice: null }, refusal.request);
    assert.deepEqual(seen.values, { code: '', password: '', ...refusal.values });
    assert.deepEqual(await busy(app), IDLE);
    const sent = (await standIn.requests()).filter((request) => request.line === refusal.request);
    assert.deepEqual(sent.map((request) => JSON.parse(request.body)), [refusal.body]);
    if (refusal.step === 'password') await app.screenshot('sign-in page, refused password');
  }
});

appTest('a successful code sign-in keeps the form busy until the window moves on', { launch }, async (app) => {
  await ready(app);
  await app.screenshot('sign-in page');
  await requestCode(app, standIn.account.email);
  const code = await standIn.lastCode();

  const held = standIn.gate.hold('POST', '/login/verify-code');
  await fill(app, { code });
  await click(app, '#submit');
  await held.arrived;
  // While the service has not answered: everything disabled, the label's place kept for
  // the spinner, which turns for good.
  assert.deepEqual(await busy(app), { loading: true, disabled: CONTROLS, spinner: 'spin 0.7s infinite', label: 'hidden' });
  // The links stay usable while the command runs.
  await click(app, '.links a:last-child');
  await waitFor('the sign-up page in the browser', async () => (await app.opener.opened()).includes(`${standIn.origin}/`));
  await app.screenshot('sign-in page, signing in');

  await held.release();
  await app.waitForUrl(WELCOME, 30000);
});

appTest('the toggle and Change move between the steps, and the links open the service\'s pages in the browser', { launch }, async (app) => {
  const email = standIn.account.email;
  await ready(app);
  const first = await view(app);
  assert.deepEqual(stepTexts(first), VIEWS['request-code']);
  assert.equal(first.focus, 'email');

  // The password step focuses the e-mail input while it is empty, else the password.
  const password = await toggleTo(app, 'password');
  assert.deepEqual([stepTexts(password), password.focus], [VIEWS.password, 'email']);
  await click(app, '#forgot-link');
  await waitFor('the forgotten-password page in the browser', async () => (await app.opener.opened()).length === 1);
  assert.deepEqual(await app.opener.opened(), [`${standIn.origin}/login`]);
  assert.equal(await app.currentUrl(), LOGIN);

  await toggleTo(app, 'request-code');
  await fill(app, { email });
  assert.equal((await toggleTo(app, 'password')).focus, 'password');

  // Leaving the code step empties the code and the messages, and keeps the address.
  for (const leave of ['#change-email', '#toggle-mode']) {
    await scriptCodeSent();
    const codeStep = await requestCode(app, email);
    assert.deepEqual([stepTexts(codeStep), codeStep.focus], [VIEWS['enter-code'], 'code']);
    await fill(app, { code: '123' });
    await click(app, leave);
    const next = await shows(app, leave === '#change-email' ? 'request-code' : 'password', `the step after ${leave}`);
    assert.deepEqual({ error: next.error, notice: next.notice, values: next.values },
      { error: null, notice: null, values: { email, code: '', password: '' } }, leave);
  }
  assert.deepEqual(await app.opener.opened(), [`${standIn.origin}/login`]);
});
