import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

// Later classes win over conflicting earlier ones.
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

// One path segment, whatever the id holds ("/", "?", "#", spaces).
export function seg(value: string | number): string {
  return encodeURIComponent(String(value));
}

/**
 * A state setter's update that keeps the previous value while the new one reads the same, so a
 * poll that brings nothing new renders nothing (flat records of plain values).
 */
export function unlessSame<T extends object | null>(next: T): (prev: T) => T {
  return (prev) => {
    if (prev === null || next === null) return next;
    const a = Object.entries(prev);
    return a.length === Object.keys(next).length && a.every(([k, v]) => (next as Record<string, unknown>)[k] === v)
      ? prev
      : next;
  };
}
