// Waits in real time until a condition holds, for tests whose work runs on
// real sockets and processes. It polls between event-loop turns, which fake
// timers leave alone unless they fake setImmediate.
export async function until(condition: () => boolean | Promise<boolean>, what: string, timeoutMs = 5_000): Promise<void> {
  const deadline = performance.now() + timeoutMs;
  while (!(await condition())) {
    if (performance.now() > deadline) throw new Error(`still waiting for ${what}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}
