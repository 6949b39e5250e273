import { apiClient, unwrapData } from './client';
import type { LoginResponse, UserInfo } from './types';

export type { LoginResponse };

export async function loginUser(credentials: { username: string; password: string }): Promise<LoginResponse> {
  const res = await apiClient.post('/api/v1/auth/login', credentials);
  return unwrapData<LoginResponse>(res.data);
}

export async function fetchCurrentUser(): Promise<UserInfo> {
  const res = await apiClient.get('/api/v1/auth/me');
  return unwrapData<UserInfo>(res.data);
}
