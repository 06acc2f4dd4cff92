import { describe, expect, it, vi } from 'vitest';
import { createExternalStore } from './external-store';

describe('createExternalStore', () => {
  it.each([
    { callOnSubscribe: true, atOnce: [[1]] },
    { callOnSubscribe: false, atOnce: [] },
  ])('callOnSubscribe $callOnSubscribe: a new listener hears $atOnce at once, then every change until removed', ({ callOnSubscribe, atOnce }) => {
    const store = createExternalStore(1, { callOnSubscribe });
    const listener = vi.fn();
    const remove = store.subscribe(listener);
    expect(listener.mock.calls).toEqual(atOnce);
    store.set(2);
    remove();
    store.set(3);
    expect(listener.mock.calls).toEqual([...atOnce, [2]]);
    expect(store.get()).toBe(3);
  });

  it('a throwing listener keeps neither the later listeners nor the caller from going on', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = createExternalStore('a', { callOnSubscribe: true });
    const heard: string[] = [];
    const failure = new Error('broken listener');
    store.subscribe(() => {
      throw failure;
    });
    store.subscribe((value) => heard.push(value));
    expect(() => store.set('b')).not.toThrow();
    expect(heard).toEqual(['a', 'b']);
    expect(store.get()).toBe('b');
    expect(logged).toHaveBeenCalledWith('A state listener failed:', failure);
    logged.mockRestore();
  });
});
