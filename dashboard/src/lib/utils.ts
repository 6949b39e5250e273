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
