import type { AxiosInstance, AxiosRequestConfig } from "axios";

/** A reply object of which the page reads the named keys; other keys pass untouched. */
export type Reponse<T> = T & Record<string, unknown>;

export interface Transport {
  client: AxiosInstance;
}

export async function lire<T>(client: AxiosInstance, chemin: string, config?: AxiosRequestConfig): Promise<T> {
  return (await client.get<T>(chemin, config)).data;
}

export async function poster<T>(
  client: AxiosInstance,
  chemin: string,
  corps?: unknown,
  config?: AxiosRequestConfig,
): Promise<T> {
  return (await client.post<T>(chemin, corps, config)).data;
}

export const segment = encodeURIComponent;
