import { apiClient, unwrapData } from './client';
import type { UserInfo } from '@/stores/auth';

export interface LoginResponse {
  token: string;
  token_type: string;
  expires_in: number;
  user: UserInfo;
}

export async function loginUser(credentials: { username: string; password: string }): Promise<LoginResponse> {
  const res = await apiClient.post('/api/v1/auth/login', credentials);
  return unwrapData<LoginResponse>(res.data);
}

export async function fetchCurrentUser(): Promise<UserInfo> {
  const res = await apiClient.get('/api/v1/auth/me');
  return unwrapData<UserInfo>(res.data);
}
