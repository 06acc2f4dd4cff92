// One stand-in service for a suite, and before each test a user of its own
// (so marks and applications start clean) over a fresh fake native side, with
// no fault or record left from the test before.
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import type { FakeNative } from '../native/testing/fake-native';
import { installNativeOver, StandIn } from './stand-in';

export interface StandInSuite {
  standIn: StandIn;
  native: FakeNative;
}

export function useStandInPerSuite(userPrefix: string): StandInSuite {
  const suite = {} as StandInSuite;
  let users = 0;
  beforeAll(async () => {
    suite.standIn = await StandIn.start();
  }, 30_000);
  afterAll(() => suite.standIn.stop());
  beforeEach(async () => {
    await suite.standIn.signInApi(`${userPrefix}${++users}@example.test`);
    suite.native = installNativeOver(suite.standIn).native;
    await suite.standIn.control('/faults', undefined, 'DELETE');
    await suite.standIn.forgetRecords();
  });
  afterEach(() => suite.native.uninstall());
  return suite;
}
