"use strict";

const bridgeCore = window.__LUMIVANE__.core;
const invoke = (command, args) => bridgeCore.invoke(command, args);

// Filled in by the build from the same setting as the native default service origin.
const DEFAULT_BASE_ORIGIN = "@LUMIVANE_DEFAULT_BASE_URL@";
const baseOrigin = nonEmptyText(window.__lumivaneBaseOrigin) || DEFAULT_BASE_ORIGIN;

const CODE_LENGTH = 6;

const STEP = Object.freeze({
  REQUEST_CODE: "request-code",
  ENTER_CODE: "enter-code",
  PASSWORD: "password",
});

// The parts a step can show, by the id of the element that holds each.
const FIELDS = Object.freeze({
  email: "email-field",
  recipient: "code-recipient",
  code: "code-field",
  password: "password-field",
});

// One row per step: adding a step means adding a row, not another flag.
// `focus` names the input that takes the keyboard focus, given the e-mail text.
const STEPS = Object.freeze({
  [STEP.REQUEST_CODE]: {
    subtitle: "We'll email you a 6-digit code. No password needed.",
    submitLabel: "Email me a code",
    toggleLabel: "Sign in with a password",
    parts: ["email"],
    focus: () => "email",
  },
  [STEP.ENTER_CODE]: {
    subtitle: "Enter the code we just sent you.",
    submitLabel: "Sign in",
    toggleLabel: "Sign in with a password",
    parts: ["recipient", "code"],
    focus: () => "code",
  },
  [STEP.PASSWORD]: {
    subtitle: "Enter your email and password.",
    submitLabel: "Sign in",
    toggleLabel: "Email me a code instead",
    parts: ["email", "password"],
    focus: (email) => (email.trim() !== "" ? "password" : "email"),
  },
});

const MESSAGES = Object.freeze({
  noEmail: "Please enter your email address.",
  noPassword: "Please enter your password.",
  badCode: "Enter the 6-digit code from your email.",
  signInFailed: "Sign-in failed. Please try again.",
});

function nonEmptyText(value) {
  return typeof value === "string" && value !== "" ? value : "";
}

function failureText(failure) {
  if (failure !== null && typeof failure === "object" && failure.message) {
    return String(failure.message);
  }
  return String(failure);
}

// Keeps the decimal digits of the field, at most six of them.
function digitsOnly(value) {
  return String(value).replace(/[^0-9]/g, "").slice(0, CODE_LENGTH);
}

// The field's maxlength would cut a pasted "12-34 56" to "12-34 " before any input
// event sees it, so a paste is filtered first and then spliced in by hand.
function pastedCode(value, selectionStart, selectionEnd, pasted) {
  const before = digitsOnly(value.slice(0, selectionStart));
  const after = value.slice(selectionEnd);
  const next = digitsOnly(before + digitsOnly(pasted) + after);
  const caret = Math.min(next.length, before.length + digitsOnly(pasted).length);
  return { value: next, caret };
}

// The page's own checks, in the order the user meets them; null when the form may go.
function submitProblem(step, email, password, code) {
  if (email === "") return MESSAGES.noEmail;
  if (step === STEP.PASSWORD && password === "") return MESSAGES.noPassword;
  if (step === STEP.ENTER_CODE && code.trim().length !== CODE_LENGTH) return MESSAGES.badCode;
  return null;
}

// The error to show for a sign-in answer, or null when the sign-in went through.
function outcomeProblem(answer) {
  if (answer && answer.ok === true) return null;
  const message = answer ? answer.message : undefined;
  return message !== undefined && message !== null && message !== "" ? String(message) : MESSAGES.signInFailed;
}

function toggleTarget(step) {
  return step === STEP.PASSWORD ? STEP.REQUEST_CODE : STEP.PASSWORD;
}

const byId = (id) => document.getElementById(id);

const el = {
  form: byId("login-form"),
  subtitle: byId("subtitle"),
  email: byId("email"),
  codeEmail: byId("code-email"),
  change: byId("change-email"),
  code: byId("code"),
  password: byId("password"),
  notice: byId("notice"),
  error: byId("error"),
  submit: byId("submit"),
  submitLabel: byId("submit").querySelector(".label"),
  toggle: byId("toggle-mode"),
  forgot: byId("forgot-link"),
  dot: byId("links-dot"),
};

let step = STEP.REQUEST_CODE;

function showBox(box, text) {
  box.textContent = text;
  box.hidden = false;
}

function showError(text) {
  showBox(el.error, text);
}

function showNotice(text) {
  showBox(el.notice, text);
}

function clearMessages() {
  for (const box of [el.notice, el.error]) {
    box.textContent = "";
    box.hidden = true;
  }
}

function setLoading(on) {
  el.submit.classList.toggle("loading", on);
  for (const control of [el.submit, el.email, el.code, el.password, el.toggle, el.change]) {
    control.disabled = on;
  }
}

function render() {
  const row = STEPS[step];
  for (const [part, id] of Object.entries(FIELDS)) {
    byId(id).hidden = !row.parts.includes(part);
  }
  el.subtitle.textContent = row.subtitle;
  el.submitLabel.textContent = row.submitLabel;
  el.toggle.textContent = row.toggleLabel;
  const passwordStep = step === STEP.PASSWORD;
  el.forgot.hidden = !passwordStep;
  el.dot.hidden = !passwordStep;
  el[row.focus(el.email.value)].focus();
}

function goTo(next) {
  step = next;
  clearMessages();
  if (next !== STEP.ENTER_CODE) el.code.value = "";
  render();
}

function handleResult(answer) {
  const problem = outcomeProblem(answer);
  // On success the native side moves the window on; the form stays busy until then.
  if (problem === null) return;
  showError(problem);
  setLoading(false);
}

async function submit(event) {
  event.preventDefault();
  clearMessages();
  const email = step === STEP.ENTER_CODE ? el.codeEmail.textContent : el.email.value.trim();
  // Checked before the form turns busy, so the field being typed in keeps the focus.
  const problem = submitProblem(step, email, el.password.value, el.code.value);
  if (problem !== null) {
    showError(problem);
    return;
  }
  setLoading(true);
  try {
    if (step === STEP.REQUEST_CODE) {
      await invoke("send_magic_code", { email });
      el.codeEmail.textContent = email;
      setLoading(false);
      goTo(STEP.ENTER_CODE);
      showNotice(`Code sent to ${email}. It expires in an hour.`);
    } else if (step === STEP.PASSWORD) {
      handleResult(await invoke("login", { email, password: el.password.value }));
    } else {
      handleResult(await invoke("verify_magic_code", { email, code: el.code.value.trim() }));
    }
  } catch (failure) {
    showError(failureText(failure));
    setLoading(false);
  }
}

function filterCodeInput() {
  const digits = digitsOnly(el.code.value);
  // Writing back an unchanged value would move the caret to the end.
  if (digits !== el.code.value) el.code.value = digits;
}

function pasteIntoCode(event) {
  event.preventDefault();
  const pasted = event.clipboardData ? event.clipboardData.getData("text") : "";
  const input = el.code;
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  const next = pastedCode(input.value, start, end, pasted);
  input.value = next.value;
  input.setSelectionRange(next.caret, next.caret);
}

function openExternal(event) {
  event.preventDefault();
  const path = event.currentTarget.getAttribute("data-external");
  if (path) invoke("open_external", { url: baseOrigin + path }).catch(() => {});
}

el.form.addEventListener("submit", submit);
el.toggle.addEventListener("click", () => goTo(toggleTarget(step)));
el.change.addEventListener("click", () => goTo(STEP.REQUEST_CODE));
el.code.addEventListener("input", filterCodeInput);
el.code.addEventListener("paste", pasteIntoCode);
for (const link of document.querySelectorAll("[data-external]")) {
  link.addEventListener("click", openExternal);
}

render();
