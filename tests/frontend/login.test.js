"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { loadDeclarations } = require("./support/scripts");

const login = loadDeclarations("login.js", [
  "CODE_LENGTH",
  "STEP",
  "FIELDS",
  "STEPS",
  "MESSAGES",
  "digitsOnly",
  "pastedCode",
  "submitProblem",
  "outcomeProblem",
  "toggleTarget",
  "failureText",
]);

const { STEP } = login;

test("the code field keeps only decimal digits, at most six", () => {
  const cases = [
    ["123456", "123456"],
    ["12-34 56", "123456"],
    ["1234567890", "123456"],
    ["12a3b", "123"],
    ["abcdef", ""],
    [" 0 0 1 ", "001"], // leading zeros are digits like any other
    ["١٢٣٤٥٦", ""], // digits of other scripts are not decimal digits here
    ["", ""],
  ];
  for (const [typed, expected] of cases) assert.equal(login.digitsOnly(typed), expected, JSON.stringify(typed));
});

test("a paste into the code field is filtered before the field's length limit applies", () => {
  const cases = [
    // value, selection start, selection end, pasted text -> value, caret
    ["", 0, 0, "12-34 56", "123456", 6],
    ["", 0, 0, "1234567890", "123456", 6],
    ["", 0, 0, "code: 987 654.", "987654", 6],
    ["12", 2, 2, "3-4", "1234", 4],
    ["1299", 2, 4, "34", "1234", 4], // replaces the selection
    ["56", 0, 0, "1234", "123456", 4], // inserted in front, caret after the paste
    ["123456", 6, 6, "7", "123456", 6], // a full field stays as it is
    ["12", 2, 2, "letters", "12", 2],
  ];
  for (const [value, start, end, pasted, expected, caret] of cases) {
    const result = login.pastedCode(value, start, end, pasted);
    assert.deepEqual({ ...result }, { value: expected, caret }, `paste ${JSON.stringify(pasted)} into ${value}`);
  }
});

test("submitting checks the address, then the password or the code, without a command", () => {
  const { noEmail, noPassword, badCode } = login.MESSAGES;
  assert.equal(noEmail, "Please enter your email address.");
  assert.equal(noPassword, "Please enter your password.");
  assert.equal(badCode, "Enter the 6-digit code from your email.");
  const cases = [
    // step, address (already trimmed), password, code -> message or null
    [STEP.REQUEST_CODE, "", "", "", noEmail],
    [STEP.REQUEST_CODE, "a@example.com", "", "", null],
    [STEP.REQUEST_CODE, "not an address", "", "", null], // the service decides
    [STEP.PASSWORD, "", "", "", noEmail], // the address comes first
    [STEP.PASSWORD, "", "secret", "", noEmail],
    [STEP.PASSWORD, "a@example.com", "", "", noPassword],
    [STEP.PASSWORD, "a@example.com", " ", "", null], // the password is taken as typed
    [STEP.ENTER_CODE, "a@example.com", "", "", badCode],
    [STEP.ENTER_CODE, "a@example.com", "", "12345", badCode],
    [STEP.ENTER_CODE, "a@example.com", "", "1234567", badCode],
    [STEP.ENTER_CODE, "a@example.com", "", "123456", null],
    [STEP.ENTER_CODE, "a@example.com", "", " 123456 ", null], // the code is trimmed
    [STEP.ENTER_CODE, "", "", "123456", noEmail],
  ];
  for (const [step, email, password, code, expected] of cases) {
    assert.equal(
      login.submitProblem(step, email, password, code),
      expected,
      `${step} email=${JSON.stringify(email)} password=${JSON.stringify(password)} code=${JSON.stringify(code)}`,
    );
  }
});

test("a sign-in answer that is not ok shows its message or the fallback", () => {
  const FALLBACK = "Sign-in failed. Please try again.";
  const cases = [
    [{ ok: true, message: null, isSubscribed: false }, null],
    [{ ok: false, message: "Invalid credentials." }, "Invalid credentials."],
    [{ ok: false, message: "That code is invalid or has expired." }, "That code is invalid or has expired."],
    [{ ok: false, message: "" }, FALLBACK],
    [{ ok: false, message: null }, FALLBACK],
    [{ ok: false }, FALLBACK],
    [{ ok: "true", message: "odd" }, "odd"], // only the boolean true counts
    [null, FALLBACK],
    [undefined, FALLBACK],
  ];
  for (const [answer, expected] of cases) assert.equal(login.outcomeProblem(answer), expected, JSON.stringify(answer));
});

test("the mode toggle leads to the password step, and from it back to the code request", () => {
  assert.equal(login.toggleTarget(STEP.REQUEST_CODE), STEP.PASSWORD);
  assert.equal(login.toggleTarget(STEP.ENTER_CODE), STEP.PASSWORD);
  assert.equal(login.toggleTarget(STEP.PASSWORD), STEP.REQUEST_CODE);
});

test("each step shows its own parts, texts and focused input", () => {
  const expected = {
    "request-code": {
      subtitle: "We'll email you a 6-digit code. No password needed.",
      submitLabel: "Email me a code",
      toggleLabel: "Sign in with a password",
      parts: ["email"],
    },
    "enter-code": {
      subtitle: "Enter the code we just sent you.",
      submitLabel: "Sign in",
      toggleLabel: "Sign in with a password",
      parts: ["recipient", "code"],
    },
    password: {
      subtitle: "Enter your email and password.",
      submitLabel: "Sign in",
      toggleLabel: "Email me a code instead",
      parts: ["email", "password"],
    },
  };
  assert.deepEqual(Object.values(login.STEP).sort(), Object.keys(expected).sort());
  for (const [step, row] of Object.entries(expected)) {
    const actual = login.STEPS[step];
    assert.deepEqual(
      { subtitle: actual.subtitle, submitLabel: actual.submitLabel, toggleLabel: actual.toggleLabel, parts: [...actual.parts] },
      row,
      step,
    );
    for (const part of actual.parts) assert.ok(part in login.FIELDS, `${step} shows a known part ${part}`);
  }
  const focus = (step, email) => login.STEPS[step].focus(email);
  assert.equal(focus("request-code", "a@example.com"), "email");
  assert.equal(focus("enter-code", ""), "code");
  assert.equal(focus("password", "a@example.com"), "password");
  assert.equal(focus("password", "   "), "email");
});

test("a rejection shows its message property, else the rejection as text", () => {
  assert.equal(login.failureText("Could not establish a secure session. Check your internet connection."),
    "Could not establish a secure session. Check your internet connection.");
  assert.equal(login.failureText(new Error("boom")), "boom");
  assert.equal(login.failureText(undefined), "undefined");
});
